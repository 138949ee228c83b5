#include "Views/Theme/EmptyState.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quibo {

EmptyState::EmptyState(std::string symbol, const QString& title, std::optional<QString> detail,
                       std::optional<QString> actionTitle, std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
    auto* block = new QWidget(this);
    block->setMaximumWidth(maximumWidth + 2 * Theme::Space::xl);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(Theme::Space::xl, Theme::Space::xl, Theme::Space::xl, Theme::Space::xl);
    stack->setSpacing(Theme::Space::sm);

    auto* glyph = Theme::label(Theme::symbol(symbol), Theme::symbolFont(symbolSize), Theme::textMuted, block);
    glyph->setAlignment(Qt::AlignCenter);
    Theme::hideFromAccessibility(glyph);
    stack->addWidget(glyph, 0, Qt::AlignHCenter);

    // Only the explanation centres its lines; a title that wraps keeps its lines to the left
    // and is centred as a whole.
    title_ = Theme::label(title, Theme::heading(), Theme::text, block, Theme::Wrap::lines);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    if (detail) {
        detail_ = Theme::label(*detail, Theme::caption(), Theme::textMuted, block, Theme::Wrap::lines);
        detail_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        stack->addWidget(detail_);
    }
    if (actionTitle && action) {
        button_ = new RButton(*actionTitle, {}, ButtonKind::secondary, block);
        connect(button_, &RButton::clicked, this, [action = std::move(action)] { action(); });
        stack->addSpacing(actionGap);
        stack->addWidget(button_, 0, Qt::AlignHCenter);
    }

    // The block takes the room it is given up to its maximum: centred by alignment alone it
    // would shrink to its wrapped labels' own guess at a width, far narrower than the maximum.
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(block, 1000);
    row->addStretch(1);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch();
    frame->addLayout(row);
    frame->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace quibo
