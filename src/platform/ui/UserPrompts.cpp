/*
 * Asks the user through modal Qt dialogs, or through a replacement object while one is set.
 * UserPrompts() chooses between the two on each call, so a swap shows from the next call on, while
 * a reference taken earlier still names the old object. PickerStartFolder stands apart: it only
 * works out a folder fit to pass to PickFolder as start.
 */
#include "platform/ui/UserPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

class QtUserPrompts : public IUserPrompts {
public:
    PromptAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption, PromptButtons buttons,
                             PromptIcon icon) override
    {
        QMessageBox box(icon == PromptIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                        caption.isEmpty() ? kApplicationTitle : caption, text,
                        buttons == PromptButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
        // Texts carry folder names from disk: never read them as markup.
        box.setTextFormat(Qt::PlainText);
        const int answer = box.exec();
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        // Dismissing a Yes/No box with Escape gives No, so only a press of Yes agrees.
        return answer == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
    }

    std::optional<QString> PickFolder(QWidget* owner, const QString& title, const QString& start) override
    {
        const QString folder = QFileDialog::getExistingDirectory(owner, title, start);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }
};

QtUserPrompts g_realPrompts;
IUserPrompts* g_prompts = nullptr;

} // namespace

QString PickerStartFolder(const QString& current)
{
    // A path that is gone or names a file falls through to the desktop.
    if (!current.isEmpty() && QFileInfo(current).isDir())
        return current;
    // Qt can name a desktop folder that does not exist, hence the test on disk below.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

IUserPrompts& UserPrompts()
{
    return g_prompts != nullptr ? *g_prompts : g_realPrompts;
}

void SetUserPrompts(IUserPrompts* prompts)
{
    g_prompts = prompts;
}
