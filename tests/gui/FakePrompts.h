#pragma once

#include "platform/ui/UserPrompts.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Answers the program's message boxes and folder pickers in place of the
// user, and records what was shown. Lives for one test.
class FakePrompts : public IUserPrompts {
public:
    struct Message {
        QString text;
        QString caption;
        PromptButtons buttons;
        PromptIcon icon;
    };

    FakePrompts() { SetUserPrompts(this); }
    ~FakePrompts() override { SetUserPrompts(nullptr); }
    FakePrompts(const FakePrompts&) = delete;
    FakePrompts& operator=(const FakePrompts&) = delete;

    PromptAnswer ShowMessage(QWidget*, const QString& text, const QString& caption, PromptButtons buttons,
                             PromptIcon icon) override
    {
        messages.push_back({text, caption, buttons, icon});
        if (onMessage)
            onMessage(messages.back());
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        if (answers.empty())
            return PromptAnswer::No;
        const PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> PickFolder(QWidget*, const QString& title, const QString& start) override
    {
        pickerTitles.push_back(title);
        pickerStarts.push_back(start);
        if (folders.empty())
            return std::nullopt;
        const std::optional<QString> folder = folders.front();
        folders.pop_front();
        return folder;
    }

    // Called with each message as it is shown, while its box would be up.
    std::function<void(const Message&)> onMessage;
    // Answers for Yes/No questions, in order; No once they run out.
    std::deque<PromptAnswer> answers;
    // Picks for folder pickers, in order; cancelled once they run out.
    std::deque<std::optional<QString>> folders;
    std::vector<Message> messages;
    std::vector<QString> pickerTitles;
    std::vector<QString> pickerStarts;
};
