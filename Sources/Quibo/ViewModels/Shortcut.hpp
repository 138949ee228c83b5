#pragma once

// One keyboard chord of a global hot key. The stored model is a Mac virtual key code with a
// Carbon modifier mask, so a chord keeps the same stored form everywhere; on this desktop
// Control is Ctrl, Option is Alt, Shift is Shift and Command is the Super key. Only the keys
// of the table below can be grabbed or recorded; other stored codes are kept and shown as
// "Key <code>".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quibo {

struct Shortcut {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;

    static constexpr uint32_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;

    static Shortcut defaultToggle();      // Ctrl+Alt+Space
    static Shortcut defaultPushToTalk();  // Ctrl+Alt+D

    // "Ctrl+Alt+Space", "Ctrl+Alt+Shift+Super+K", "F1", "Key 50": the four modifiers in a fixed
    // order, each only when its bit is set; other bits are carried but never shown.
    std::string display() const;
    static std::string keyName(uint32_t keyCode);

    // Qt::Key of a stored key code, none outside the table.
    static std::optional<int> qtKey(uint32_t keyCode);
    // Stored key code of a Qt::Key, none outside the table. The symbols that Shift makes of a
    // key on a US layout ("!", ":", "?", Backtab) give the code of their unshifted key, so a
    // chord with Shift records the key that was pressed. (Not `keyCode`: that is the field.)
    static std::optional<uint32_t> keyCodeOf(int qtKey);

    // {"keyCode": 49, "modifiers": 6144}
    nlohmann::json toJson() const;
    // Both members required, each an integer in the unsigned 32-bit range; other members are
    // ignored. None for anything else.
    static std::optional<Shortcut> fromJson(const nlohmann::json& value);

    bool operator==(const Shortcut&) const = default;
};

}  // namespace quibo
