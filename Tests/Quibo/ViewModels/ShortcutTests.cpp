#include "ViewModels/Shortcut.hpp"

#include <gtest/gtest.h>

#include <Qt>

using namespace quibo;
using nlohmann::json;

namespace {

TEST(ShortcutTest, DisplayShowsTheFourModifiersInTheirOrderThenTheKey) {
    struct Case {
        Shortcut shortcut;
        const char* shown;
    };
    const Case cases[] = {
        {Shortcut::defaultToggle(), "Ctrl+Alt+Space"},
        {Shortcut::defaultPushToTalk(), "Ctrl+Alt+D"},
        {{40, 0x1B00}, "Ctrl+Alt+Shift+Super+K"},
        {{40, 0x300}, "Shift+Super+K"},
        {{122, 0}, "F1"},
        {{53, 0x800}, "Alt+Escape"},
        {{36, 0x1000 | 0x0400 | 0x10000}, "Ctrl+Return"},  // bits outside the four are carried, not shown
        {{50, 0x1800}, "Ctrl+Alt+Key 50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.shortcut.display(), c.shown);
    }
}

TEST(ShortcutTest, KeyNames) {
    const std::pair<uint32_t, const char*> cases[] = {
        {36, "Return"}, {48, "Tab"}, {49, "Space"}, {53, "Escape"}, {122, "F1"}, {120, "F2"}, {96, "F5"},
        {111, "F12"},   {0, "A"},    {11, "B"},     {22, "6"},      {23, "5"},   {29, "0"},   {41, ";"},
        {43, ","},      {44, "/"},   {47, "."},     {46, "M"},      {50, "Key 50"}, {10, "Key 10"},
        {4294967295u, "Key 4294967295"},
    };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Shortcut::keyName(code), name);
    }
}

TEST(ShortcutTest, EveryNamedKeyHasOneQtKeyAndBack) {
    int named = 0;
    for (uint32_t code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        auto qtKey = Shortcut::qtKey(code);
        EXPECT_EQ(qtKey.has_value(), !Shortcut::keyName(code).starts_with("Key "));
        if (!qtKey) continue;
        ++named;
        EXPECT_EQ(Shortcut::keyCodeOf(*qtKey), code);
    }
    EXPECT_EQ(named, 56);  // four named keys, twelve function keys and the forty ANSI keys
}

TEST(ShortcutTest, QtKeysMapToTheStoredCodes) {
    const std::pair<int, std::optional<uint32_t>> cases[] = {
        {Qt::Key_Space, 49}, {Qt::Key_D, 2}, {Qt::Key_K, 40}, {Qt::Key_F12, 111}, {Qt::Key_Escape, 53},
        // What Qt reports for those keys with Shift held.
        {Qt::Key_Backtab, 48}, {Qt::Key_Exclam, 18}, {Qt::Key_ParenRight, 29}, {Qt::Key_Colon, 41},
        {Qt::Key_Question, 44},
        // Outside the table: cannot be recorded.
        {Qt::Key_Enter, std::nullopt}, {Qt::Key_QuoteLeft, std::nullopt}, {Qt::Key_Left, std::nullopt},
        {Qt::Key_Control, std::nullopt}, {Qt::Key_F13, std::nullopt}, {Qt::Key_unknown, std::nullopt},
    };
    for (const auto& [qtKey, code] : cases) {
        SCOPED_TRACE(qtKey);
        EXPECT_EQ(Shortcut::keyCodeOf(qtKey), code);
    }
    EXPECT_EQ(Shortcut::qtKey(50), std::nullopt);
}

TEST(ShortcutTest, JsonFormRoundTrips) {
    EXPECT_EQ(Shortcut::defaultToggle().toJson().dump(), R"({"keyCode":49,"modifiers":6144})");
    for (Shortcut s : {Shortcut::defaultPushToTalk(), Shortcut{4294967295u, 4294967295u}, Shortcut{0, 0}})
        EXPECT_EQ(Shortcut::fromJson(s.toJson()), s);
    EXPECT_EQ(Shortcut::fromJson(json::parse(R"({"modifiers":6144,"keyCode":2,"label":"D"})")),
              Shortcut::defaultPushToTalk());
}

TEST(ShortcutTest, BadJsonFormsDecodeToNone) {
    for (const char* text : {
             R"("Ctrl+Alt+Space")",
             R"([49, 6144])",
             R"({"keyCode":49})",
             R"({"modifiers":6144})",
             R"({"keyCode":-1,"modifiers":6144})",
             R"({"keyCode":49,"modifiers":-6144})",
             R"({"keyCode":4294967296,"modifiers":6144})",
             R"({"keyCode":49,"modifiers":18446744073709551615})",
             R"({"keyCode":49.0,"modifiers":6144})",
             R"({"keyCode":"49","modifiers":6144})",
             R"({"keyCode":49,"modifiers":true})",
             R"({"keyCode":null,"modifiers":6144})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Shortcut::fromJson(json::parse(text)), std::nullopt);
    }
}

}  // namespace
