#include "Views/Workspaces/SavedPromptRow.hpp"

#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/RelativeDate.hpp"
#include "Views/Workspaces/RowReveal.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quibo {

SavedPromptRow::SavedPromptRow(const lumeno::SavedPrompt& saved, double now, bool open, QWidget* parent)
    : QWidget(parent), open_(!open) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    auto* top = new QHBoxLayout;
    title_ = new LineLimitedText(Theme::heading(), Theme::text, 1, this);
    title_->setText(QString::fromStdString(saved.title));
    top->addWidget(title_, 1, Qt::AlignVCenter);
    date_ = Theme::label(relativeDate(saved.updatedAt, now), Theme::caption(), Theme::textMuted, this);
    date_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(date_, 0, Qt::AlignVCenter);
    stack->addLayout(top);

    prompt_ = new LineLimitedText(Theme::caption(), Theme::textSecondary, collapsedLines, this);
    prompt_->setText(QString::fromStdString(saved.prompt));
    stack->addWidget(prompt_);

    setOpen(open);
    // A row built open shows open; only an opening fades in.
    built_ = true;
}

// Most rows are never opened: their actions are made on the first opening.
void SavedPromptRow::makeActionLine() {
    actions_ = new QWidget(this);
    auto* line = new QHBoxLayout(actions_);
    line->setContentsMargins(0, actionTopPadding, 0, 0);
    line->setSpacing(spacing);
    copy_ = new RButton(QStringLiteral("Copy"), "doc.on.doc", ButtonKind::primary, actions_);
    openInEditor_ = new RButton(QStringLiteral("Open in editor"), "arrow.up.forward", ButtonKind::secondary, actions_);
    edit_ = new RButton(QStringLiteral("Edit"), "pencil", ButtonKind::secondary, actions_);
    delete_ = new IconButton("trash", QStringLiteral("Delete"), actions_);
    line->addWidget(copy_, 0, Qt::AlignVCenter);
    line->addWidget(openInEditor_, 0, Qt::AlignVCenter);
    line->addWidget(edit_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(delete_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addWidget(actions_);

    Q_EMIT actionLineMade();
}

void SavedPromptRow::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    prompt_->setMaximumLines(open ? openLines : collapsedLines);
    if (open && !actions_) makeActionLine();
    if (!actions_) return;
    actions_->setVisible(open);
    if (open && built_) revealRowPart(actions_);
}

}  // namespace quibo
