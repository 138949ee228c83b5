#pragma once

// The scrolling list of the history, notes and saved-prompt pages: rows stacked with a fixed
// spacing inside padding, built as they are needed. A new set of rows replaces the old one at
// once; only the rows that fill the visible part (and a screen more) are built then, the rest
// follow a few at a time while the event loop is idle, so a long list never holds up the panel.
//
// How a page uses it:
//     auto* list = new RowList(2, QMargins(6, 0, 6, 0), this);
//     list->setRows(int(results.size()), [this](int index, QWidget* parent) { return makeRow(index, parent); });

#include <QMargins>
#include <QPointer>
#include <QScrollArea>

#include <functional>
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

    // Replaces every row; `build` makes the row at an index, a child of `parent`.
    void setRows(int count, Builder build);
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

}  // namespace quibo
