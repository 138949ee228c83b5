#include "Views/Theme/Chip.hpp"

#include "Views/Theme/Theme.hpp"

namespace quibo {

Chip::Chip(const QString& text, QWidget* parent) : OutlinedText(text, {Theme::textSecondary, 7, 2, -1}, parent) {}

}  // namespace quibo
