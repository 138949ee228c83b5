#include "App/DisplayPlatform.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quibo {
namespace {

TEST(DisplayPlatform, AWaylandSessionRunsTheWindowsOnXWaylandUnlessAnotherPlatformWasAskedFor) {
    struct Case {
        const char* waylandDisplay;
        const char* requested;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"wayland-0", nullptr, "xcb"},
        {"wayland-0", "", "xcb"},
        // What Sway and Hyprland users often export for every program.
        {"wayland-0", "wayland", "xcb"},
        {"wayland-0", "wayland-egl", "xcb"},
        {"wayland-0", "wayland;xcb", "xcb"},
        // The snapshots and the tests render offscreen; other choices stand too.
        {"wayland-0", "offscreen", std::nullopt},
        {"wayland-0", "xcb", std::nullopt},
        {"wayland-0", "vnc", std::nullopt},
        // An X11 session: Qt's own choice, or the user's.
        {nullptr, nullptr, std::nullopt},
        {"", "wayland", std::nullopt},
        {nullptr, "offscreen", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.waylandDisplay ? c.waylandDisplay : "-") + " " + (c.requested ? c.requested : "-"));
        EXPECT_EQ(DisplayPlatform::chosen(c.waylandDisplay, c.requested), c.chosen);
    }
}

}  // namespace
}  // namespace quibo
