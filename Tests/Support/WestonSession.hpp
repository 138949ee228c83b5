#pragma once

// A Wayland session of the test's own: Weston on its headless back end, drawing in software,
// with XWayland for X programs, in a runtime folder of its own (so nothing of it meets the
// machine's session or another test's). Weston picks a free X display number and says which in
// its log. Stopped by its process id when the test ends; XWayland ends with it.
//
// How a test uses it:
//     WestonSession weston;
//     program.setProcessEnvironment(weston.environment());   // WAYLAND_DISPLAY and DISPLAY
//     weston.screenshot(folder / "screen.png");               // what the compositor shows

#include "TemporaryFolder.hpp"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace quibo::testing {

class WestonSession {
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    // Whether Weston with XWayland is installed here at all.
    static bool installed() {
        return !QStandardPaths::findExecutable("weston").isEmpty() &&
               !QStandardPaths::findExecutable("Xwayland").isEmpty() &&
               !QStandardPaths::findExecutable("weston-screenshooter").isEmpty();
    }

    WestonSession() {
        ::chmod(runtime_.path().c_str(), 0700);
        // XWayland puts its sockets there; a machine that never ran an X server lacks it.
        std::filesystem::create_directories("/tmp/.X11-unix");
        ::chmod("/tmp/.X11-unix", 01777);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        weston_.setProcessEnvironment(environment);
        weston_.setProcessChannelMode(QProcess::MergedChannels);
        weston_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // --debug lets a client take screenshots.
        weston_.start("weston", {"--backend=headless-backend.so", "--use-pixman", "--xwayland", "--debug",
                                 "--idle-time=0", QString("--width=%1").arg(width), QString("--height=%1").arg(height),
                                 QString("--socket=") + socketName});
        if (!weston_.waitForStarted(30000)) throw std::runtime_error("weston did not start");
        // "xserver listening on display :1"
        const QRegularExpression listening("xserver listening on display (:\\d+)");
        QElapsedTimer waited;
        waited.start();
        while (display_.isEmpty() && waited.elapsed() < 30000 && weston_.state() == QProcess::Running) {
            weston_.waitForReadyRead(200);
            log_ += QString::fromUtf8(weston_.readAll());
            if (auto match = listening.match(log_); match.hasMatch()) display_ = match.captured(1);
        }
        if (display_.isEmpty()) {
            stop();
            throw std::runtime_error("weston did not start XWayland: " + log_.toStdString());
        }
    }
    ~WestonSession() { stop(); }
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // ":1", XWayland's display.
    const QString& display() const { return display_; }

    // The environment of a program in this session: a Wayland session with XWayland.
    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        environment.insert("WAYLAND_DISPLAY", socketName);
        environment.insert("DISPLAY", display_);
        environment.insert("XDG_SESSION_TYPE", "wayland");
        environment.remove("QT_QPA_PLATFORM");
        return environment;
    }

    // Runs a program in this session to its end (30 seconds at most); throws when it fails.
    QString run(const QString& program, const QStringList& arguments, const QString& folder = {}) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        if (!folder.isEmpty()) process.setWorkingDirectory(folder);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error((program + " failed: " + QString::fromUtf8(process.readAllStandardError())).toStdString());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The whole output as the compositor shows it, Wayland and X windows alike, as a PNG.
    void screenshot(const std::filesystem::path& file) const {
        // The screenshooter names its file itself, in the folder it runs in.
        TemporaryFolder shots;
        run("weston-screenshooter", {}, QString::fromStdString(shots.path().string()));
        for (const auto& entry : std::filesystem::directory_iterator(shots.path())) {
            std::filesystem::copy_file(entry.path(), file, std::filesystem::copy_options::overwrite_existing);
            return;
        }
        throw std::runtime_error("weston-screenshooter wrote nothing");
    }

    static constexpr const char* socketName = "wayland-quibo-test";

private:
    void stop() {
        if (weston_.state() == QProcess::NotRunning) return;
        weston_.terminate();
        if (!weston_.waitForFinished(10000)) {
            weston_.kill();
            weston_.waitForFinished(5000);
        }
    }

    TemporaryFolder runtime_;
    QProcess weston_;
    QString display_;
    QString log_;
};

}  // namespace quibo::testing
