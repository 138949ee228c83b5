#pragma once

// The desktop portal on a test's private session bus: the real xdg-desktop-portal front end,
// pointed at a portal folder of the test's own, and behind it the stand-in global-shortcut back
// end (FakeGlobalShortcutsService), which records what it is asked to bind and presses and
// releases shortcuts on demand. Without the back end the front end runs with no
// GlobalShortcuts interface, as on a desktop that offers none. Or, in its place, KDE's real back
// end on a GNOME desktop, where the front end falls back to it for the global shortcuts GNOME's
// own back end lacks, as it does for a GNOME user who also has KDE's portal installed. Both are
// stopped by their process ids when the test ends.
//
// How a test uses it:
//     SessionBus bus;
//     DesktopPortal portal(bus.address());
//     portal.command("press toggle");

#include "TemporaryFolder.hpp"

#include <sys/prctl.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

class DesktopPortal {
public:
    static constexpr const char* frontEnd = "/usr/libexec/xdg-desktop-portal";

    static constexpr const char* kdePortal = "/usr/share/xdg-desktop-portal/portals/kde.portal";

    // KDE's back end, where Debian puts it; empty when it is not installed.
    static QString kdeBackEnd() {
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde",
                                 "/usr/lib/aarch64-linux-gnu/libexec/xdg-desktop-portal-kde",
                                 "/usr/libexec/xdg-desktop-portal-kde"})
            if (QFile::exists(path)) return path;
        return {};
    }

    struct Options {
        bool globalShortcuts = true;
        // KDE's back end on GNOME instead of the stand-in (see `kdeInstalled`).
        bool kdeBackEndOnGnome = false;
    };

    static bool kdeInstalled() { return !kdeBackEnd().isEmpty() && QFile::exists(kdePortal); }

    explicit DesktopPortal(const QString& busAddress) : DesktopPortal(busAddress, Options{}) {}
    DesktopPortal(const QString& busAddress, Options options) {
        try {
            start(busAddress, options);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~DesktopPortal() { stop(); }
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    // A line for the back end (see FakeGlobalShortcutsService.cpp): "press toggle".
    void command(const std::string& line) {
        backend_.write((line + "\n").c_str());
        backend_.waitForBytesWritten(10000);
    }

    // Every BindShortcuts the back end received so far, in order: {"session", "shortcuts"}.
    std::vector<nlohmann::json> binds() { return calls("BindShortcuts"); }
    // Every CreateSession, with the shortcuts of its options.
    std::vector<nlohmann::json> sessions() { return calls("CreateSession"); }

    // Ends the front end and starts a new one, as a package upgrade or a crash and D-Bus
    // activation do; the back end stays.
    void restartFrontEnd() {
        frontEnd_.terminate();
        if (!frontEnd_.waitForFinished(10000)) {
            frontEnd_.kill();
            frontEnd_.waitForFinished();
        }
        startFrontEnd();
    }

private:
    void start(const QString& busAddress, const Options& options) {
        busAddress_ = busAddress;
        if (options.kdeBackEndOnGnome) {
            desktop_ = "GNOME";
            portalFolder_ = folder_ / "kde";
            std::filesystem::create_directories(portalFolder_);
            std::filesystem::copy_file(kdePortal, portalFolder_ / "kde.portal");
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
            environment.insert("XDG_CURRENT_DESKTOP", desktop_);
            environment.insert("HOME", QString::fromStdString((folder_ / "home").string()));
            // Its windows (dialogs) are not wanted here: only what it answers on the bus.
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            backend_.setProcessEnvironment(environment);
            backend_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            backend_.setProcessChannelMode(QProcess::MergedChannels);
            backend_.start(kdeBackEnd(), {});
            if (!backend_.waitForStarted(30000)) throw std::runtime_error("KDE's portal back end did not start");
            waitForName("org.freedesktop.impl.portal.desktop.kde", backend_);
            startFrontEnd();
            return;
        }
        std::ofstream(folder_ / "quibotest.portal") << "[portal]\n"
                                                       "DBusName=org.freedesktop.impl.portal.desktop.quibotest\n"
                                                       "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts\n"
                                                       "UseIn=quibotest\n";
        if (options.globalShortcuts) {
            backend_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            backend_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            backend_.start(QUIBO_BINARY_DIR "/bin/FakeGlobalShortcutsService", {busAddress});
            while (!backend_.canReadLine() && backend_.waitForReadyRead(30000)) {
            }
            if (backend_.readLine().trimmed() != "ready")
                throw std::runtime_error("the stand-in shortcut service did not start");
        }

        portalFolder_ = options.globalShortcuts ? folder_.path() : folder_ / "none";
        startFrontEnd();
    }

    void startFrontEnd() {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
        // Without the back end's folder the front end finds no implementation to use.
        environment.insert("XDG_DESKTOP_PORTAL_DIR", QString::fromStdString(portalFolder_.string()));
        environment.insert("XDG_CURRENT_DESKTOP", desktop_);
        frontEnd_.setProcessEnvironment(environment);
        frontEnd_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Its warnings about the services a real session has and this bus lacks are no news.
        frontEnd_.setProcessChannelMode(QProcess::MergedChannels);
        frontEnd_.start(frontEnd, {});
        if (!frontEnd_.waitForStarted(30000)) throw std::runtime_error("xdg-desktop-portal did not start");

        waitForName("org.freedesktop.portal.Desktop", frontEnd_);
    }

    // Ready once it owns its name on the bus.
    void waitForName(const QString& name, QProcess& process) {
        const QString watcherName = "portal-watcher-" + QString::number(reinterpret_cast<quintptr>(this));
        bool ready = false;
        {
            QDBusConnection watcher = QDBusConnection::connectToBus(busAddress_, watcherName);
            QElapsedTimer waited;
            waited.start();
            while (!(ready = watcher.interface()->isServiceRegistered(name)) && process.state() == QProcess::Running &&
                   waited.elapsed() < 30000)
                QThread::msleep(20);
        }
        QDBusConnection::disconnectFromBus(watcherName);
        if (!ready)
            throw std::runtime_error(process.program().toStdString() + " did not take its name: " +
                                     process.readAll().toStdString());
    }

    std::vector<nlohmann::json> calls(const std::string& method) {
        // Read what arrived even when no event loop runs.
        while (backend_.waitForReadyRead(0)) {
        }
        while (backend_.canReadLine()) calls_.push_back(nlohmann::json::parse(backend_.readLine().toStdString()));
        std::vector<nlohmann::json> found;
        for (const auto& call : calls_)
            if (call["method"] == method) found.push_back(call);
        return found;
    }

    void stop() {
        for (QProcess* process : {&frontEnd_, &backend_}) {
            if (process->state() == QProcess::NotRunning) continue;
            // The stand-in ends at the end of its input.
            if (process == &backend_ && process->program() != kdeBackEnd()) process->closeWriteChannel();
            else process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    TemporaryFolder folder_;
    QProcess backend_;
    QProcess frontEnd_;
    std::vector<nlohmann::json> calls_;
    QString busAddress_;
    std::filesystem::path portalFolder_;
    QString desktop_ = "quibotest";
};

}  // namespace quibo::testing
