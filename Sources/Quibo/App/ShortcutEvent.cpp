/*
 * Translates between Qt's keys and a Shortcut in both directions: a key press becomes a chord, and
 * a chord becomes a Qt key sequence to look for in a text. The two functions mirror each other's
 * modifier mapping, so a change to one needs the same change in the other.
 */
#include "App/ShortcutEvent.hpp"

#include <QKeyEvent>
#include <QKeySequence>
#include <QString>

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

bool keysNameChord(const QString& keys, const Shortcut& chord) {
    if (keys.trimmed().isEmpty()) return false;
    // The whole text is compared first, so the display form matches even where the key code has no
    // Qt key.
    if (keys.trimmed() == QString::fromStdString(chord.display())) return true;
    auto key = Shortcut::qtKey(chord.keyCode);
    if (!key) return false;
    Qt::KeyboardModifiers modifiers;
    if (chord.modifiers & Shortcut::control) modifiers |= Qt::ControlModifier;
    if (chord.modifiers & Shortcut::option) modifiers |= Qt::AltModifier;
    if (chord.modifiers & Shortcut::shift) modifiers |= Qt::ShiftModifier;
    if (chord.modifiers & Shortcut::command) modifiers |= Qt::MetaModifier;
    // Sequences are compared instead of text, so letter case does not matter: "CTRL+ALT+k" parses
    // to the same sequence as Ctrl+Alt+K.
    const QKeySequence sequence(QKeyCombination(modifiers, static_cast<Qt::Key>(*key)));
    // The space in the separator keeps a chord on the comma key whole: "Ctrl+,, Meta+D" gives
    // "Ctrl+," and "Meta+D".
    for (const QString& part : keys.split(", ", Qt::SkipEmptyParts))
        if (QKeySequence::fromString(part.trimmed(), QKeySequence::PortableText) == sequence) return true;
    return false;
}

}  // namespace quibo
