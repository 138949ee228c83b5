#include "Views/Settings/SettingsSection.hpp"

#include "Views/Theme/Label.hpp"
#include "Views/Theme/SectionHeader.hpp"
#include "Views/Theme/Theme.hpp"

#include <QVBoxLayout>

namespace quibo {

SettingsSection::SettingsSection(const QString& title, std::optional<QString> footnote, QWidget* parent)
    : QWidget(parent), group_(new SettingsGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::sm);
    layout->addWidget(new SectionHeader(title, std::nullopt, this));
    layout->addWidget(group_);
    if (footnote) {
        footnote_ = Theme::label(*footnote, Theme::caption(), Theme::textMuted, this, Theme::Wrap::lines);
        layout->addWidget(footnote_);
    }
}

void SettingsSection::setFootnote(const QString& footnote) {
    if (footnote_) footnote_->setText(footnote);
}

}  // namespace quibo
