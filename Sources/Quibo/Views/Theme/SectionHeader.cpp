#include "Views/Theme/SectionHeader.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/Theme.hpp"

#include <QVBoxLayout>

namespace quibo {

SectionHeader::SectionHeader(const QString& title, std::optional<QString> detail, QWidget* parent)
    : QWidget(parent), title_(Theme::label(title, Theme::heading(), Theme::text, this)) {
    Theme::setAccessibleRole(this, QAccessible::Heading);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(title_);
    if (detail) {
        detail_ = Theme::label(*detail, Theme::caption(), Theme::textMuted, this, Theme::Wrap::lines);
        setAccessibleDescription(*detail);
        layout->addWidget(detail_);
    }
}

}  // namespace quibo
