#pragma once

// Terminals that show where typed keys go on a desktop session: each runs `cat` into a file of
// its own with echo and line buffering off, so a typed letter lands in exactly one terminal's
// file, or in none when a window that drops keys (Quibo's collapsed pill) has the keyboard.
// "xterm…" ones are X11 programs, run through XWayland on a Wayland session; the "wayland" one is
// weston-terminal, a native Wayland program that no X client can see.
//
// How a test uses it:
//     TypedTerminals terminals(folder, launch, type);
//     terminals.start("xterm", "40x10+0+500");
//     terminals.start("wayland");
//     EXPECT_EQ(terminals.keyboardOwner(), "wayland");

#include "EventLoopWaiting.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

class TypedTerminals {
public:
    // Starts a program in the session.
    using Launch = std::function<QProcess&(const QString& program, const QStringList& arguments)>;
    // Types a lower-case letter through the compositor's keyboard.
    using Type = std::function<void(const std::string& letters)>;

    TypedTerminals(std::filesystem::path folder, Launch launch, Type type)
        : folder_(std::move(folder)), launch_(std::move(launch)), type_(std::move(type)) {}

    // An X11 terminal at `geometry` ("40x10+0+500"), or, for "wayland", weston-terminal where
    // the window manager places it. Returns once its shell runs.
    void start(const std::string& name, const QString& geometry = {}) {
        const std::filesystem::path typed = folder_ / (name + "-typed");
        const QString script = QString("stty -icanon -echo; exec cat > '%1'").arg(QString::fromStdString(typed.string()));
        QProcess* process = nullptr;
        if (name == "wayland") {
            // weston-terminal runs its shell with no arguments: a script of its own is the shell.
            const std::filesystem::path shell = typed.string() + ".sh";
            std::ofstream(shell) << "#!/bin/sh\n" << script.toStdString() << "\n";
            std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
            process = &launch_("weston-terminal", {"--shell=" + QString::fromStdString(shell.string())});
        } else {
            process = &launch_("xterm", {"-title", QString::fromStdString(name), "-geometry", geometry, "-e", "sh", "-c",
                                         script});
        }
        terminals_.push_back({name, typed, process});
        if (!waitUntil([&] { return std::filesystem::exists(typed); }))
            throw std::runtime_error(name + " did not start");
    }

    QProcess& process(const std::string& name) {
        for (auto& terminal : terminals_)
            if (terminal.name == name) return *terminal.process;
        throw std::invalid_argument("no terminal " + name);
    }

    // Who gets a typed letter: a terminal's name, or "nobody".
    std::string keyboardOwner() {
        const auto before = sizes();
        type_("k");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1500) {
            runEventsFor(50);
            const auto now = sizes();
            for (std::size_t i = 0; i < now.size(); ++i)
                if (now[i] > before[i]) return terminals_[i].name;
        }
        return "nobody";
    }

private:
    struct Terminal {
        std::string name;
        // Where its typed keys land.
        std::filesystem::path typed;
        QProcess* process;
    };

    std::vector<std::uintmax_t> sizes() const {
        std::vector<std::uintmax_t> found;
        for (const auto& terminal : terminals_) {
            std::error_code error;
            const auto size = std::filesystem::file_size(terminal.typed, error);
            found.push_back(error ? 0 : size);
        }
        return found;
    }

    std::filesystem::path folder_;
    Launch launch_;
    Type type_;
    std::vector<Terminal> terminals_;
};

}  // namespace quibo::testing
