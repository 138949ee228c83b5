#pragma once

// What one history row shows of a stored plan: the request (two lines, four when the entry is
// open) with an "Updated" chip for a revision and its relative date, the optimized prompt as
// one paragraph under it (two lines, four when open) and, only while open, the entry's
// actions: "View result", "Reuse request", "Copy optimized" and the plan's task type.
//
// How the history page uses it:
//     auto* content = new HistoryEntry(plan, lumeno::now(), expanded);
//     connect(content->viewResultButton(), &RButton::clicked, ...);
//     auto* row = new ListRow(expanded, toggle, content, list);

#include "PromptPlan.hpp"

#include <QWidget>

namespace quibo {

class Chip;
class LineLimitedText;
class RButton;

class HistoryEntry : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;
    static constexpr int collapsedLines = 2;
    static constexpr int expandedLines = 4;
    static constexpr int actionTopPadding = 2;

    HistoryEntry(const lumeno::PromptPlan& plan, double now, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    LineLimitedText* requestText() const { return request_; }
    LineLimitedText* previewText() const { return preview_; }
    QWidget* dateLabel() const { return date_; }
    Chip* updatedChip() const { return updated_; }  // null unless the plan is a revision
    // The action line and its controls exist once the entry has been opened; null before.
    QWidget* actionLine() const { return actions_; }
    RButton* viewResultButton() const { return viewResult_; }
    RButton* reuseRequestButton() const { return reuseRequest_; }
    RButton* copyOptimizedButton() const { return copyOptimized_; }
    Chip* taskTypeChip() const { return taskType_; }

Q_SIGNALS:
    // The action line's controls exist now: connect their clicks.
    void actionLineMade();

private:
    void makeActionLine();

    bool built_ = false;

    bool expanded_;
    QString taskTypeText_;
    LineLimitedText* request_;
    LineLimitedText* preview_;
    QWidget* date_;
    Chip* updated_ = nullptr;
    QWidget* actions_ = nullptr;
    RButton* viewResult_ = nullptr;
    RButton* reuseRequest_ = nullptr;
    RButton* copyOptimized_ = nullptr;
    Chip* taskType_ = nullptr;
};

}  // namespace quibo
