#pragma once

// The scrolling list of the history, notes and saved-prompt pages: rows stacked with a fixed
// spacing inside padding, built as they are needed. A new set of rows replaces the old one at
// once; only the rows that fill the visible part (and a screen more) are built then, the rest
// follow a few at a time while the event loop is idle, so a long list never holds up the panel.
//
// A new search starts the list at the top. The same list brought up to date (after a save or a
// delete) keeps the place the user scrolled to, and the selected row stays in view: unless
// the user had scrolled it away, the list moves just enough to show it where it now stands.
//
// How a page uses it:
//     auto* list = new RowList(2, QMargins(6, 0, 6, 0), this);
//     list->setRows(int(results.size()), [this](int index, QWidget* parent) { return makeRow(index, parent); });
//     list->updateRows(int(results.size()), build, selectedBefore, selectedNow);

#include <QMargins>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quibo {

class RowList : public QScrollArea {
    Q_OBJECT

public:
    using Builder = std::function<QWidget*(int index, QWidget* parent)>;

    // Rows built in one pass of the event loop once the visible ones stand.
    static constexpr int rowsPerPass = 8;

    RowList(int spacing, QMargins padding, QWidget* parent = nullptr);

    // Replaces every row and scrolls to the top; `build` makes the row at an index, a child of
    // `parent`.
    void setRows(int count, Builder build);
    // Replaces every row keeping the scroll position. `selectedBefore` is the selected row's
    // index among the rows now shown (none when it was not listed), `selectedNow` its index
    // among the new ones (none when it is not listed any more).
    void updateRows(int count, Builder build, std::optional<int> selectedBefore, std::optional<int> selectedNow);
    // Whether any part of the row at `index` shows in the visible part.
    bool isRowVisible(int index) const;
    // Scrolls just enough to show the whole row at `index`, building it first if need be.
    void showRow(int index);
    int rowCount() const { return count_; }
    int builtCount() const { return int(rows_.size()); }
    // The row at `index`, or null while it is not built yet.
    QWidget* row(int index) const;
    // Builds every remaining row now.
    void buildAll();

Q_SIGNALS:
    // Every row of the current set is built.
    void allBuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void replaceRows(int count, Builder build);
    void layOutNow();
    void buildVisible();
    void buildNext(int count);
    void scheduleRest();

    QWidget* canvas_;
    QVBoxLayout* stack_;
    int count_ = 0;
    Builder build_;
    std::vector<QPointer<QWidget>> rows_;
    // Counts the sets of rows, so a pass queued for an earlier set does nothing.
    quint64 generation_ = 0;
};

// The index of the record with `id` among `records` (notes, saved prompts), or none.
template <typename Records, typename ID>
std::optional<int> rowIndex(const Records& records, const ID& id) {
    for (std::size_t index = 0; index < records.size(); ++index)
        if (records[index].id == id) return int(index);
    return std::nullopt;
}

}  // namespace quibo
