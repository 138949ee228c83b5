#include "ViewModels/ShortcutBindings.hpp"

#include <utility>

namespace quibo {

std::optional<std::string> ShortcutBindings::Binding::keysInForce(const std::string& chosen) const {
    if (state == State::bound) return text;
    if (ownGrab) return ownGrab;
    if (state == State::waiting && text.empty()) return chosen;
    return std::nullopt;
}

void ShortcutBindings::setHolder(Holder holder) {
    if (holder == holder_) return;
    holder_ = holder;
    Q_EMIT changed();
}

void ShortcutBindings::setToggle(Binding binding) {
    if (binding == toggle_) return;
    toggle_ = std::move(binding);
    Q_EMIT changed();
}

void ShortcutBindings::setPushToTalk(Binding binding) {
    if (binding == pushToTalk_) return;
    pushToTalk_ = std::move(binding);
    Q_EMIT changed();
}

}  // namespace quibo
