#pragma once

// The prompt history page: the stored plans, newest first, filtered by the search text as it is
// typed. Clicking an entry opens it (and closes any other) to view its result, put its request
// back into the composer or copy its optimized prompt; clicking it again closes it.
//
// Every change of the search text asks the model to reload its history with that text; the
// model's store calls run one after another, so the list ends on the answer to the text in the
// field. The page shows the model's history whenever it changes, also after reloads started
// elsewhere (a finished optimization).

#include "PromptPlan.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;

namespace quibo {

class AppModel;
class EmptyState;
class HistoryEntry;
class ListRow;
class RowList;
class SearchField;

class PromptHistoryView : public QWidget {
    Q_OBJECT

public:
    static constexpr int barPadding = 10;
    static constexpr int entrySpacing = 3;
    static constexpr int listSidePadding = 6;
    static constexpr int listBottomPadding = 10;

    explicit PromptHistoryView(AppModel& model, QWidget* parent = nullptr);

    const std::vector<lumeno::PromptPlan>& results() const { return results_; }
    const std::optional<lumeno::UUID>& selected() const { return selected_; }
    SearchField* searchField() const { return search_; }
    RowList* list() const { return list_; }
    // The placeholder shown while there are no results, or null.
    EmptyState* emptyState() const { return empty_; }
    // The row and the content of the entry at `index`, or null while it is not built.
    ListRow* row(int index) const;
    HistoryEntry* entry(int index) const;

private:
    void search(const QString& query);
    void showResults(std::vector<lumeno::PromptPlan> plans);
    void toggle(const lumeno::UUID& id);
    QWidget* makeRow(int index, QWidget* parent);

    AppModel& model_;
    QString query_;
    std::vector<lumeno::PromptPlan> results_;
    std::optional<lumeno::UUID> selected_;
    bool shown_ = false;

    SearchField* search_;
    QStackedLayout* body_;
    QWidget* emptySlot_;
    EmptyState* empty_ = nullptr;
    RowList* list_;
};

}  // namespace quibo
