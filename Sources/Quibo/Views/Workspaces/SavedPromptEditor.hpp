#pragma once

// The sheet in which the user changes a saved prompt's title and text: "Edit saved prompt", the
// title field, the prompt editor (at least 260 high) and Cancel and Save at the trailing edge,
// 560 wide, on the card of the layer that holds it (SheetOverlay, whose Escape is Cancel). It edits a private copy: Cancel or Escape drops it and leaves the store
// alone. Save hands the copy on and closes the sheet only once it is stored; a failed save
// keeps the sheet open with the edits and the reason, so nothing typed is lost.
//
// How the saved prompts page uses it:
//     auto* editor = new SavedPromptEditor(saved, [model](const lumeno::SavedPrompt& edited) {
//         return model->update(edited); }, sheet);
//     connect(editor, &SavedPromptEditor::closed, sheet, &QWidget::deleteLater);

#include "Models/WorkspaceRecords.hpp"

#include <QFuture>
#include <QWidget>

#include <functional>

class QLabel;

namespace quibo {

class RButton;
class REditor;
class RTextField;

class SavedPromptEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 560;
    static constexpr int promptMinimumHeight = 260;
    static constexpr int promptInset = 8;

    // `onSave` stores the copy and tells whether it was stored.
    using Save = std::function<QFuture<bool>(const lumeno::SavedPrompt&)>;

    SavedPromptEditor(lumeno::SavedPrompt saved, Save onSave, QWidget* parent = nullptr);

    const lumeno::SavedPrompt& saved() const { return saved_; }
    bool isSaving() const { return saving_; }

    RTextField* titleField() const { return title_; }
    REditor* promptEditor() const { return prompt_; }
    QWidget* promptFrame() const { return promptFrame_; }
    RButton* cancelButton() const { return cancel_; }
    RButton* saveButton() const { return save_; }
    // The reason the last save failed; hidden until one does.
    QLabel* errorLabel() const { return error_; }

    void cancel();
    void save();
    // What the sheet shows when a save fails, under the editor.
    void setError(const QString& error);

Q_SIGNALS:
    // The sheet is done: cancelled, or saved and stored.
    void closed();

private:
    lumeno::SavedPrompt saved_;
    Save onSave_;
    bool saving_ = false;

    RTextField* title_;
    REditor* prompt_;
    QWidget* promptFrame_;
    QLabel* error_;
    RButton* cancel_;
    RButton* save_;
};

}  // namespace quibo
