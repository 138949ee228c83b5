#pragma once

// What one saved-prompt row shows: the title (one line) and the relative date of its last
// change, the prompt text (two lines, eight when open) and, only while open, "Copy", "Open in
// editor", "Edit" and the trash button.
//
// How the saved prompts page uses it:
//     auto* content = new SavedPromptRow(saved, lumeno::now(), open);
//     connect(content->copyButton(), &RButton::clicked, ...);

#include "Models/WorkspaceRecords.hpp"

#include <QWidget>

class QLabel;

namespace quibo {

class IconButton;
class LineLimitedText;
class RButton;

class SavedPromptRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;
    static constexpr int collapsedLines = 2;
    static constexpr int openLines = 8;
    static constexpr int actionTopPadding = 2;

    SavedPromptRow(const lumeno::SavedPrompt& saved, double now, bool open, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void setOpen(bool open);

    LineLimitedText* titleText() const { return title_; }
    QLabel* dateLabel() const { return date_; }
    LineLimitedText* promptText() const { return prompt_; }
    // The action line and its controls exist once the row has been opened; null before.
    QWidget* actionLine() const { return actions_; }
    RButton* copyButton() const { return copy_; }
    RButton* openInEditorButton() const { return openInEditor_; }
    RButton* editButton() const { return edit_; }
    IconButton* deleteButton() const { return delete_; }

Q_SIGNALS:
    // The action line's controls exist now: connect their clicks.
    void actionLineMade();

private:
    void makeActionLine();

    bool built_ = false;

    bool open_;
    LineLimitedText* title_;
    QLabel* date_;
    LineLimitedText* prompt_;
    QWidget* actions_ = nullptr;
    RButton* copy_ = nullptr;
    RButton* openInEditor_ = nullptr;
    RButton* edit_ = nullptr;
    IconButton* delete_ = nullptr;
};

}  // namespace quibo
