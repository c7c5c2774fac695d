/*
 * Shows modal message boxes and a folder picker through Qt, behind an interface whose
 * implementation can be swapped at run time. UserPrompts() gives the object last passed to
 * SetUserPrompts, or the Qt one while none is set.
 */
#include "platform/UserPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class QtUserPrompts : public IUserPrompts {
public:
    PromptAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption, PromptButtons buttons,
                             PromptIcon icon) override
    {
        QMessageBox box(icon == PromptIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                        caption.isEmpty() ? kApplicationTitle : caption, text,
                        buttons == PromptButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
        const int answer = box.exec();
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        // Escape or the close button counts as No, since whatever is not Yes does.
        return answer == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
    }

    std::optional<QString> PickFolder(QWidget* owner, const QString& title) override
    {
        const QString folder = QFileDialog::getExistingDirectory(owner, title, QString());
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }
};

QtUserPrompts g_realPrompts;
IUserPrompts* g_prompts = nullptr;

} // namespace

IUserPrompts& UserPrompts()
{
    return g_prompts != nullptr ? *g_prompts : g_realPrompts;
}

void SetUserPrompts(IUserPrompts* prompts)
{
    // Only the pointer is kept, so the object must stay alive while set; null brings the Qt
    // dialogs back.
    g_prompts = prompts;
}
