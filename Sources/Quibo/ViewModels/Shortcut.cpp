#include "ViewModels/Shortcut.hpp"

#include "Json/JsonCoding.hpp"

#include <Qt>

#include <array>
#include <limits>

namespace quibo {

namespace {

struct Key {
    uint32_t code;
    const char* name;
    int qtKey;
};

// The keys a chord can use: four named keys, the function keys and the letter, digit and
// punctuation keys of the ANSI layout, by their Mac virtual key codes.
constexpr std::array<Key, 56> keys{{
    {36, "Return", Qt::Key_Return}, {48, "Tab", Qt::Key_Tab}, {49, "Space", Qt::Key_Space},
    {53, "Escape", Qt::Key_Escape},
    {122, "F1", Qt::Key_F1}, {120, "F2", Qt::Key_F2}, {99, "F3", Qt::Key_F3}, {118, "F4", Qt::Key_F4},
    {96, "F5", Qt::Key_F5}, {97, "F6", Qt::Key_F6}, {98, "F7", Qt::Key_F7}, {100, "F8", Qt::Key_F8},
    {101, "F9", Qt::Key_F9}, {109, "F10", Qt::Key_F10}, {103, "F11", Qt::Key_F11}, {111, "F12", Qt::Key_F12},
    {0, "A", Qt::Key_A}, {1, "S", Qt::Key_S}, {2, "D", Qt::Key_D}, {3, "F", Qt::Key_F},
    {4, "H", Qt::Key_H}, {5, "G", Qt::Key_G}, {6, "Z", Qt::Key_Z}, {7, "X", Qt::Key_X},
    {8, "C", Qt::Key_C}, {9, "V", Qt::Key_V}, {11, "B", Qt::Key_B}, {12, "Q", Qt::Key_Q},
    {13, "W", Qt::Key_W}, {14, "E", Qt::Key_E}, {15, "R", Qt::Key_R}, {16, "Y", Qt::Key_Y},
    {17, "T", Qt::Key_T}, {18, "1", Qt::Key_1}, {19, "2", Qt::Key_2}, {20, "3", Qt::Key_3},
    {21, "4", Qt::Key_4}, {22, "6", Qt::Key_6}, {23, "5", Qt::Key_5}, {25, "9", Qt::Key_9},
    {26, "7", Qt::Key_7}, {28, "8", Qt::Key_8}, {29, "0", Qt::Key_0}, {31, "O", Qt::Key_O},
    {32, "U", Qt::Key_U}, {34, "I", Qt::Key_I}, {35, "P", Qt::Key_P}, {37, "L", Qt::Key_L},
    {38, "J", Qt::Key_J}, {40, "K", Qt::Key_K}, {41, ";", Qt::Key_Semicolon}, {43, ",", Qt::Key_Comma},
    {44, "/", Qt::Key_Slash}, {45, "N", Qt::Key_N}, {46, "M", Qt::Key_M}, {47, ".", Qt::Key_Period},
}};

// What Qt reports for a key of the table while Shift is held, on a US layout.
constexpr std::array<std::pair<int, uint32_t>, 15> shiftedKeys{{
    {Qt::Key_Backtab, 48}, {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20},
    {Qt::Key_Dollar, 21}, {Qt::Key_Percent, 23}, {Qt::Key_AsciiCircum, 22}, {Qt::Key_Ampersand, 26},
    {Qt::Key_Asterisk, 28}, {Qt::Key_ParenLeft, 25}, {Qt::Key_ParenRight, 29}, {Qt::Key_Colon, 41},
    {Qt::Key_Less, 43}, {Qt::Key_Question, 44}, {Qt::Key_Greater, 47},
}};

const Key* keyWithCode(uint32_t code) {
    for (const auto& key : keys)
        if (key.code == code) return &key;
    return nullptr;
}

std::optional<uint32_t> field(const nlohmann::json& object, const char* name) {
    auto value = lumeno::json::requireInteger(object, name);
    if (value < 0 || value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

Shortcut Shortcut::defaultToggle() { return {49, control | option}; }
Shortcut Shortcut::defaultPushToTalk() { return {2, control | option}; }

std::string Shortcut::display() const {
    static constexpr std::pair<uint32_t, const char*> names[] = {
        {control, "Ctrl"}, {option, "Alt"}, {shift, "Shift"}, {command, "Super"}};
    std::string out;
    for (auto [bit, name] : names)
        if (modifiers & bit) out += std::string(name) + "+";
    return out + keyName(keyCode);
}

std::string Shortcut::keyName(uint32_t keyCode) {
    if (const Key* key = keyWithCode(keyCode)) return key->name;
    return "Key " + std::to_string(keyCode);
}

std::optional<int> Shortcut::qtKey(uint32_t keyCode) {
    if (const Key* key = keyWithCode(keyCode)) return key->qtKey;
    return std::nullopt;
}

std::optional<uint32_t> Shortcut::keyCodeOf(int qtKey) {
    for (const auto& key : keys)
        if (key.qtKey == qtKey) return key.code;
    for (const auto& [shifted, code] : shiftedKeys)
        if (shifted == qtKey) return code;
    return std::nullopt;
}

nlohmann::json Shortcut::toJson() const { return {{"keyCode", keyCode}, {"modifiers", modifiers}}; }

std::optional<Shortcut> Shortcut::fromJson(const nlohmann::json& value) {
    try {
        auto code = field(value, "keyCode");
        auto mask = field(value, "modifiers");
        if (!code || !mask) return std::nullopt;
        return Shortcut{*code, *mask};
    } catch (const lumeno::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace quibo
