#include "Views/Theme/SettingsGroup.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Theme.hpp"

#include <QPainter>

namespace quibo {

SettingsGroup::SettingsGroup(QWidget* parent) : QWidget(parent), content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
}

void SettingsGroup::addRow(QWidget* row) { content_->addWidget(row); }

void SettingsGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::lg), Theme::surface);
    Theme::hairlineBorder(painter, rect(), Theme::Radius::lg, Theme::border);
}

}  // namespace quibo
