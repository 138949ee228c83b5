#include "Views/Theme/SettingsRow.hpp"

#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quibo {

SettingsRow::SettingsRow(const QString& title, std::optional<QString> detail, bool divider, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent), title_(Theme::label(title, Theme::body(), Theme::text, this)), trailing_(trailing) {
    auto* text = new QVBoxLayout;
    text->setSpacing(textSpacing);
    text->addWidget(title_);
    if (detail) {
        detail_ = Theme::label(*detail, Theme::caption(), Theme::textMuted, this, Theme::Wrap::lines);
        text->addWidget(detail_);
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->setSpacing(Theme::Space::lg);
    row->addLayout(text, 1);
    // A flexible gap of at least 12 between the text and the trailing view. Qt leaves out the
    // spacing beside an empty item that a stack of views would put on both sides of it, so the
    // gap's minimum carries one of those 16 points itself.
    row->addSpacerItem(new QSpacerItem(Theme::Space::md + Theme::Space::lg, 0, QSizePolicy::Expanding));
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    if (divider) {
        divider_ = new Hairline(this);
        column->addWidget(divider_);
    }
}

}  // namespace quibo
