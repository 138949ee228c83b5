#pragma once

// Test programs that start desktop programs (a display and its window manager, a desktop
// session, its portals, a sound server) give them, and themselves, a home of their own before
// anything starts: whatever those write (settings through dconf, caches, logs) stays there, and
// nothing reaches the session bus of the person who runs the tests. Their own settings and
// caches were written into that person's home, and a program that found that person's bus wrote
// GNOME's settings into theirs.
//
// How a test main uses it, first thing:
//     quibo::testing::useOwnHome();

#include "TemporaryFolder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace quibo::testing {

inline void useOwnHome() {
    // Removed when the program ends, after everything it started has stopped.
    static const TemporaryFolder home;
    const auto set = [](const char* name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    };
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_STATE_HOME", home / ".local/state");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_RUNTIME_DIR", home / "runtime");
    ::chmod((home / "runtime").c_str(), 0700);
    // Tests that need a session bus start one of their own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace quibo::testing
