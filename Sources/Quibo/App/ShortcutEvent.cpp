#include "App/ShortcutEvent.hpp"

#include <QKeyEvent>

namespace quibo {

std::optional<Shortcut> shortcutFromKeyEvent(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return std::nullopt;
    const Qt::KeyboardModifiers flags = event.modifiers();
    // The numeric pad's keys report the same Qt keys as the main block's, but are other keys.
    if (flags.testFlag(Qt::KeypadModifier)) return std::nullopt;

    uint32_t modifiers = 0;
    if (flags.testFlag(Qt::ControlModifier)) modifiers |= Shortcut::control;
    if (flags.testFlag(Qt::AltModifier)) modifiers |= Shortcut::option;
    if (flags.testFlag(Qt::ShiftModifier)) modifiers |= Shortcut::shift;
    if (flags.testFlag(Qt::MetaModifier)) modifiers |= Shortcut::command;
    if (!(modifiers & (Shortcut::control | Shortcut::option | Shortcut::command))) return std::nullopt;

    auto keyCode = Shortcut::keyCodeOf(event.key());
    if (!keyCode) return std::nullopt;
    return Shortcut{*keyCode, modifiers};
}

}  // namespace quibo
