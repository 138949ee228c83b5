#pragma once

// The notes page of the current workspace: a list pane with a search field, a new-note button
// (Ctrl+N) and one row per note, a one-point divider, and the note editor of the selected note
// (or "Select a note"). Without a current workspace the page only says "No workspace".
//
// The list follows the search text as it is typed (starting at the top) and the model's notes
// whenever they change (every save, delete and workspace switch reloads them), keeping its
// place and the open note in view. The selection is the note open in the
// editor; it stays open when a search hides its row, until another note is opened or it is
// deleted. Reopening a note whose editor was closed with changes starts from those changes,
// not from the listed text, which may not have caught up with them yet.

#include "Models/WorkspaceRecords.hpp"
#include "Views/Workspaces/NoteEditor.hpp"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QShortcut;
class QStackedLayout;

namespace quibo {

class AppModel;
class EmptyState;
class IconButton;
class ListRow;
class RowList;
class SearchField;

class NotesView : public QWidget {
    Q_OBJECT

public:
    static constexpr int listWidth = 220;
    static constexpr int headerPadding = 10;
    static constexpr int headerSpacing = 6;
    static constexpr int rowSpacing = 2;
    static constexpr int listSidePadding = 6;
    static constexpr int titleSpacing = 4;
    static constexpr double excludedMarkSize = 9;

    explicit NotesView(AppModel& model, QWidget* parent = nullptr);

    const std::vector<lumeno::Note>& results() const { return results_; }
    const std::optional<lumeno::Note>& editing() const { return editing_; }
    SearchField* searchField() const { return search_; }
    IconButton* newNoteButton() const { return newNote_; }
    QShortcut* newNoteShortcut() const { return newNoteShortcut_; }
    RowList* list() const { return list_; }
    ListRow* row(int index) const;
    // The list's placeholder ("No notes yet", "No matches"), shown while there are no rows.
    EmptyState* listEmptyState() const { return listEmpty_; }
    // The open editor, or null.
    NoteEditor* editor() const { return editor_; }
    EmptyState* editorPlaceholder() const { return editorPlaceholder_; }
    EmptyState* noWorkspaceState() const { return noWorkspace_; }
    bool showsWorkspace() const;

    // The new-note button's action: an "Untitled" note, stored, then opened.
    void createNote();

private:
    void followWorkspace();
    // `update`: the same list brought up to date (after a save or a delete), not a new search.
    void search(bool update);
    void showResults(std::vector<lumeno::Note> notes, bool update);
    void open(const lumeno::Note& note);
    void closeEditor(bool store);
    void showEditor();
    QWidget* makeRow(int index, QWidget* parent);

    AppModel& model_;
    QString query_;
    std::vector<lumeno::Note> results_;
    std::optional<lumeno::Note> editing_;
    // The working copies of editors that were closed, by note: newer than the list until the
    // store and the reload have caught up.
    std::map<lumeno::UUID, lumeno::Note> edited_;
    bool hadWorkspace_ = false;

    QStackedLayout* page_;
    EmptyState* noWorkspace_;
    QWidget* panes_;
    SearchField* search_;
    IconButton* newNote_;
    QShortcut* newNoteShortcut_;
    RowList* list_;
    EmptyState* listEmpty_;
    QWidget* editorPane_;
    EmptyState* editorPlaceholder_;
    QPointer<NoteEditor> editor_;
};

}  // namespace quibo
