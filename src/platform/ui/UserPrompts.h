#pragma once

#include <QString>

#include <optional>

class QWidget;

enum class PromptButtons { Ok, YesNo };
enum class PromptIcon { None, Warning };
enum class PromptAnswer { Ok, Yes, No };

// The modal questions and messages the program shows, and the folder picker.
// All go through here so tests can answer them without a screen.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    // A message box; an empty caption shows the application title.
    virtual PromptAnswer ShowMessage(QWidget* owner, const QString& text, const QString& caption,
                                     PromptButtons buttons, PromptIcon icon) = 0;
    // The folder the user picked, starting from start, or none when the
    // picker was cancelled.
    virtual std::optional<QString> PickFolder(QWidget* owner, const QString& title, const QString& start) = 0;
};

// The prompts in use: the real dialogs unless a test has put others in place.
IUserPrompts& UserPrompts();
// Puts prompts in place (none: the real dialogs again). The caller keeps
// ownership and must undo this before prompts is destroyed.
void SetUserPrompts(IUserPrompts* prompts);

// Where a folder picker starts: current (what a folder box holds) when it
// is a folder, else the desktop, else the home folder.
QString PickerStartFolder(const QString& current);

// The application title shown on message boxes without a caption of their own.
inline const QString kApplicationTitle = QStringLiteral("Kestrune");
