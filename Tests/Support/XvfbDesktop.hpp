#pragma once

// A desktop of the test's own: Xvfb on a display number it picks itself (-displayfd, so two
// tests never race for one), with openbox (a window manager that gives focus and stacks
// windows), xcompmgr (translucent windows show what is behind them) and trayer (a tray host).
// Each program is started by the test, waited for until it has taken its place on the display,
// and stopped by its process id, newest first.
//
// How a test uses it:
//     XvfbDesktop desktop;                        // or the desktop tests' main starts one
//     desktop.run("xdotool", {"key", "ctrl+alt+d"});
//     desktop.screenshot(folder / "pill.png");

#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <list>
#include <stdexcept>
#include <string>

namespace quibo::testing {

class XvfbDesktop {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        bool windowManager = true;
        bool compositor = true;
        bool tray = true;
    };

    XvfbDesktop() : XvfbDesktop(Options{}) {}
    explicit XvfbDesktop(Options options) {
        try {
            start(options);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~XvfbDesktop() { stop(); }
    XvfbDesktop(const XvfbDesktop&) = delete;
    XvfbDesktop& operator=(const XvfbDesktop&) = delete;

    // ":42"
    const QString& display() const { return display_; }

    // Runs a program against this display to its end (30 seconds at most) and returns its
    // standard output; throws when it cannot start or fails.
    QString run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error((program + " " + arguments.join(' ') + " failed: " +
                                      QString::fromUtf8(process.readAllStandardError()))
                                         .toStdString());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The whole screen as a PNG (ImageMagick's import).
    void screenshot(const std::filesystem::path& file) const {
        run("import", {"-window", "root", QString::fromStdString(file.string())});
    }

    // The environment of a program that should draw on this display.
    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        environment.remove("WAYLAND_DISPLAY");
        return environment;
    }

private:
    void start(const Options& options) {
        auto& server = launch("Xvfb", {"-displayfd", "1", "-screen", "0",
                                       QString("%1x%2x24").arg(options.width).arg(options.height), "-nolisten", "tcp",
                                       "-noreset", "+extension", "Composite", "+extension", "RANDR"});
        // Xvfb writes the display number it took once it accepts connections.
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(30000)) number += server.readAllStandardOutput();
        if (!number.contains('\n')) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + QString::fromLatin1(number.trimmed());

        connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to the test display");

        if (options.windowManager) {
            launch("openbox", {"--sm-disable"});
            waitForOwner("WM_S0", "openbox");
        }
        if (options.compositor) {
            launch("xcompmgr", {});
            waitForOwner("_NET_WM_CM_S0", "xcompmgr");
        }
        if (options.tray) {
            launch("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                              "--SetDockType", "true", "--expand", "true", "--transparent", "false"});
            waitForOwner("_NET_SYSTEM_TRAY_S0", "trayer");
        }
    }

    QProcess& launch(const QString& program, const QStringList& arguments) {
        auto& process = processes_.emplace_back();
        // A test killed by its time-out leaves nothing running behind it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        if (program != "Xvfb") process.setProcessEnvironment(environment());
        process.setProcessChannelMode(program == "Xvfb" ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(30000)) throw std::runtime_error(program.toStdString() + " did not start");
        return process;
    }

    // A program has taken its place once it owns its selection.
    void waitForOwner(const char* selection, const char* program) {
        auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::string(selection).size()), selection);
        auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        if (!reply) throw std::runtime_error("cannot ask the test display for selection owners");
        const xcb_atom_t atom = reply->atom;
        free(reply);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            auto* owner = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom), nullptr);
            const bool owned = owner && owner->owner != XCB_NONE;
            free(owner);
            if (owned) return;
            QThread::msleep(20);
        }
        throw std::runtime_error(std::string(program) + " did not take its place on the test display");
    }

    void stop() {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            if (it->state() == QProcess::NotRunning) continue;
            it->terminate();
            if (!it->waitForFinished(5000)) {
                it->kill();
                it->waitForFinished(5000);
            }
        }
        processes_.clear();
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    // A list, so that a started process never moves.
    std::list<QProcess> processes_;
    QString display_;
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace quibo::testing
