#include "Views/Prompts/HistoryEntry.hpp"

#include "Json/RawEnum.hpp"
#include "PromptTypes.hpp"
#include "Views/Theme/Chip.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/RelativeDate.hpp"
#include "Views/Workspaces/RowReveal.hpp"
#include "Views/Workspaces/RowTexts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quibo {

HistoryEntry::HistoryEntry(const lumeno::PromptPlan& plan, double now, bool expanded, QWidget* parent)
    : QWidget(parent), expanded_(expanded) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    auto* top = new QHBoxLayout;
    top->setSpacing(Theme::Space::sm);
    request_ = new LineLimitedText(Theme::body(), Theme::text, collapsedLines, this);
    request_->setText(QString::fromStdString(plan.originalPrompt));
    top->addWidget(request_, 1, Qt::AlignVCenter);
    if (plan.revisionOf) {
        updated_ = new Chip(QStringLiteral("Updated"), this);
        top->addWidget(updated_, 0, Qt::AlignVCenter);
    }
    // The date keeps its whole width; the request yields the room.
    auto* date = Theme::label(relativeDate(plan.createdAt, now), Theme::caption(), Theme::textMuted, this);
    date->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    date_ = date;
    top->addWidget(date_, 0, Qt::AlignVCenter);
    stack->addLayout(top);

    preview_ = new LineLimitedText(Theme::prompt(), Theme::textSecondary, collapsedLines, this);
    preview_->setText(historyPreview(plan.optimizedPrompt));
    stack->addWidget(preview_);

    taskTypeText_ = QString::fromStdString(lumeno::rawValue(plan.taskType));
    expanded_ = !expanded;
    setExpanded(expanded);
    // A row built open shows open; only an opening fades in.
    built_ = true;
}

// Most entries are never opened: their actions are made on the first opening.
void HistoryEntry::makeActionLine() {
    actions_ = new QWidget(this);
    auto* line = new QHBoxLayout(actions_);
    line->setContentsMargins(0, actionTopPadding, 0, 0);
    line->setSpacing(Theme::Space::sm);
    viewResult_ = new RButton(QStringLiteral("View result"), "arrow.up.forward", ButtonKind::primary, actions_);
    reuseRequest_ = new RButton(QStringLiteral("Reuse request"), "square.and.pencil", ButtonKind::secondary, actions_);
    copyOptimized_ = new RButton(QStringLiteral("Copy optimized"), "doc.on.doc", ButtonKind::secondary, actions_);
    taskType_ = new Chip(taskTypeText_, actions_);
    line->addWidget(viewResult_, 0, Qt::AlignVCenter);
    line->addWidget(reuseRequest_, 0, Qt::AlignVCenter);
    line->addWidget(copyOptimized_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(taskType_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addWidget(actions_);

    Q_EMIT actionLineMade();
}

void HistoryEntry::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    const int lines = expanded ? expandedLines : collapsedLines;
    request_->setMaximumLines(lines);
    preview_->setMaximumLines(lines);
    if (expanded && !actions_) makeActionLine();
    if (!actions_) return;
    actions_->setVisible(expanded);
    if (expanded && built_) revealRowPart(actions_);
}

}  // namespace quibo
