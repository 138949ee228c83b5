#pragma once

// The right-hand pane of the notes page: one note's title, body and "AI context" switch, stored
// by themselves half a second after the last change ("Saving…" until then, "Saved" after, or
// "Not saved" when the store refused it: the text stays, and the next change tries again), and
// a trash button that deletes the note at once.
//
// A change waiting for its half second is never lost and never comes back: deleting the note
// cancels it, and an editor that goes away (another note opened, the page left, the workspace
// gone) stores it at once. The page asks `note()` for the working copy when it opens the same
// note again, so the reopened editor starts from the latest text rather than the listed one.
//
// How the notes page uses it:
//     auto* editor = new NoteEditor(note, model, [this] { closeEditor(); }, pane);

#include "Models/WorkspaceRecords.hpp"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace quibo {

class AppModel;
class IconButton;
class REditor;
class RToggle;

class NoteEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int autosaveDelayMs = 500;
    static constexpr int headerHeight = 44;
    static constexpr int headerPadding = 16;
    static constexpr int switchSpacing = 6;
    static constexpr int bodyInset = 12;
    static constexpr int bodyPadding = 6;

    NoteEditor(lumeno::Note note, AppModel& model, std::function<void()> onDelete, QWidget* parent = nullptr);
    // Stores a change still waiting for its delay.
    ~NoteEditor() override;

    // The working copy, with every change typed so far.
    const lumeno::Note& note() const { return note_; }
    // All changes are stored: the status reads "Saved".
    bool isSaved() const { return status_ == Status::saved; }
    // The latest change could not be stored: the status reads "Not saved".
    bool saveFailed() const { return status_ == Status::notSaved; }
    bool hasPendingSave() const { return saveTimer_.isActive(); }

    QLineEdit* titleField() const { return title_; }
    QLabel* statusLabel() const { return statusLabel_; }
    RToggle* contextSwitch() const { return context_; }
    IconButton* deleteButton() const { return delete_; }
    REditor* bodyEditor() const { return body_; }

    // Runs the pending save now instead of after its delay.
    void flush();

private:
    void changed();
    void store();
    enum class Status { saving, saved, notSaved };
    void setStatus(Status status);
    void deleteNote();

    lumeno::Note note_;
    AppModel& model_;
    std::function<void()> onDelete_;
    QTimer saveTimer_;
    // Counts changes, so that only the save of the latest change reports "Saved".
    quint64 changes_ = 0;
    Status status_ = Status::saved;
    bool deleting_ = false;

    QLineEdit* title_;
    QLabel* statusLabel_;
    RToggle* context_;
    IconButton* delete_;
    REditor* body_;
};

}  // namespace quibo
