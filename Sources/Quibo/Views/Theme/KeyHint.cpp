#include "Views/Theme/KeyHint.hpp"

#include "Views/Theme/Theme.hpp"

namespace quibo {

KeyHint::KeyHint(const QString& text, QWidget* parent) : OutlinedText(text, {Theme::textMuted, 5, 1, radius}, parent) {}

}  // namespace quibo
