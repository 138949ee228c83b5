#pragma once

// The saved prompts page of the current workspace: a search over titles and texts, one row per
// saved prompt (newest change first) that opens on a click to copy the prompt, put it back into
// the composer, edit it in a sheet or delete it. At most one row is open; clicking it again
// closes it. Without a current workspace the page only says "No workspace".
//
// The list follows the search text as it is typed (starting at the top) and the model's saved
// prompts whenever they change (a save from the result page, an edit, a delete, another
// workspace), keeping its place and the open row in view. The editor sheet covers the whole
// panel until it is saved or cancelled.

#include "Models/WorkspaceRecords.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QStackedLayout;

namespace quibo {

class AppModel;
class EmptyState;
class ListRow;
class RowList;
class SavedPromptEditor;
class SavedPromptRow;
class SearchField;
class SheetOverlay;

class SavedPromptsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int searchPadding = 10;
    static constexpr int rowSpacing = 2;
    static constexpr int listSidePadding = 6;
    static constexpr int listBottomPadding = 8;

    explicit SavedPromptsView(AppModel& model, QWidget* parent = nullptr);

    const std::vector<lumeno::SavedPrompt>& results() const { return results_; }
    const std::optional<lumeno::UUID>& selected() const { return selected_; }
    // The prompt whose sheet is open.
    const std::optional<lumeno::SavedPrompt>& editing() const { return editing_; }
    SearchField* searchField() const { return search_; }
    RowList* list() const { return list_; }
    ListRow* row(int index) const;
    SavedPromptRow* rowContent(int index) const;
    EmptyState* emptyState() const { return empty_; }
    EmptyState* noWorkspaceState() const { return noWorkspace_; }
    bool showsWorkspace() const;
    // The open sheet's editor, or null.
    SavedPromptEditor* editor() const;

    void edit(const lumeno::SavedPrompt& saved);

private:
    void followWorkspace();
    // `update`: the same list brought up to date (after a save or a delete), not a new search.
    void search(bool update);
    void showResults(std::vector<lumeno::SavedPrompt> prompts, bool update);
    void toggle(const lumeno::UUID& id);
    void closeSheet();
    QWidget* makeRow(int index, QWidget* parent);

    AppModel& model_;
    QString query_;
    std::vector<lumeno::SavedPrompt> results_;
    std::optional<lumeno::UUID> selected_;
    std::optional<lumeno::SavedPrompt> editing_;
    bool hadWorkspace_ = false;

    QStackedLayout* page_;
    EmptyState* noWorkspace_;
    QWidget* listPage_;
    SearchField* search_;
    RowList* list_;
    EmptyState* empty_;
    QPointer<SheetOverlay> sheet_;
};

}  // namespace quibo
