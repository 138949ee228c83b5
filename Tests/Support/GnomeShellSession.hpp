#pragma once

// GNOME on Wayland, as Debian 12 installs it, for one test: gnome-shell headless on a virtual
// monitor, with the XWayland it starts for X programs, GNOME's own desktop portals, and input
// sent through the compositor's own keyboard and pointer (mutter's RemoteDesktop D-Bus API), so
// that keys go where GNOME sends them: to a native Wayland window, to an X window through
// XWayland, or to the shell. Keys sent with XTEST would stay inside XWayland and never show
// where the compositor moves the keyboard.
//
// Everything is the test's own: a runtime folder and home, a session bus and a system bus
// (gnome-shell stops without a system bus; nothing needs to answer on it), settings kept in a
// file in that home, and the display numbers GNOME picks. Every process is stopped by its id, newest
// first, when the session ends, and dies with the test if the test is killed.
//
// How a test uses it:
//     GnomeShellSession gnome;
//     program.setProcessEnvironment(gnome.environment());
//     gnome.pressChord({GnomeShellSession::control, GnomeShellSession::alt, ' '});
//     gnome.screenshot(folder / "screen.png");

#include "SessionBus.hpp"
#include "TemporaryFolder.hpp"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

class GnomeShellSession {
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;
    static constexpr const char* waylandSocket = "wayland-quibo-gnome";

    // Keysyms of the keys the tests press besides letters and the space bar.
    static constexpr uint32_t control = 0xffe3, alt = 0xffe9, super = 0xffeb, escape = 0xff1b, tab = 0xff09, f4 = 0xffc1,
                              pageUp = 0xff55, pageDown = 0xff56, down = 0xff54, enter = 0xff0d;

    static bool installed() {
        for (const char* program : {"gnome-shell", "Xwayland", "xterm", "dbus-daemon"})
            if (QStandardPaths::findExecutable(program).isEmpty()) return false;
        return std::filesystem::exists(portalBackEnd) && std::filesystem::exists(portalFrontEnd) &&
               std::filesystem::exists(portalDefinitions / "gnome.portal");
    }

    // Which desktop portal back ends the portal's front end sees. `gnome`: GNOME's alone, on a bus
    // that starts nothing by itself. `everyInstalled`: all those installed on the machine, on a
    // bus that starts the portals and KDE's shortcut daemon when they are called, as a GNOME
    // login's does, so that another desktop's back end (KDE's offers global shortcuts, which
    // GNOME's lacks) answers for what GNOME's does not, as it does for a user who has both
    // installed. (GNOME Shell's own helpers are not started: its screencast service, for one, now
    // and then hangs without a PipeWire and holds the shell's start for half a minute.)
    enum class Portals { gnome, everyInstalled };

    explicit GnomeShellSession(Portals portals = Portals::gnome)
        : portals_(portals),
          sessionBus_("session", portals == Portals::everyInstalled
                                     ? std::vector<std::string>{"org.freedesktop.portal.", "org.freedesktop.impl.portal.",
                                                                "org.kde.kglobalaccel."}
                                     : std::vector<std::string>{}) {
        // gnome-shell 43 now and then hangs for good while it starts on a loaded machine: a child
        // it forks (to start a helper program) stops before it runs anything, and the shell waits
        // on it; its log ends there. A second start, from nothing, is the user's way out too.
        for (int attempt = 1;; ++attempt) {
            try {
                start();
                return;
            } catch (...) {
                stop();
                if (attempt == 2) throw;
            }
        }
    }
    ~GnomeShellSession() { stop(); }
    GnomeShellSession(const GnomeShellSession&) = delete;
    GnomeShellSession& operator=(const GnomeShellSession&) = delete;

    // XWayland's display, ":1", and the authority file that lets a client in.
    const QString& display() const { return display_; }
    const QString& xauthority() const { return xauthority_; }
    const std::filesystem::path& home() const { return home_; }

    // The environment of a program started in this session, as GNOME's own session gives it.
    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        environment.insert("HOME", QString::fromStdString(home_.string()));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus_.address());
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address());
        environment.insert("WAYLAND_DISPLAY", waylandSocket);
        environment.insert("XDG_SESSION_TYPE", "wayland");
        environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
        // GNOME's settings in a file in the session's home, never in dconf.
        environment.insert("GSETTINGS_BACKEND", "keyfile");
        if (!display_.isEmpty()) environment.insert("DISPLAY", display_);
        if (!xauthority_.isEmpty()) environment.insert("XAUTHORITY", xauthority_);
        for (const char* name : {"QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "LUMENO_SUPPORT_DIR", "LUMENO_HELPER_DIR", "QUIBO_REDUCE_MOTION"})
            environment.remove(name);
        return environment;
    }

    // Starts a program in the session; it is stopped with the session at the latest.
    QProcess& launch(const QString& program, const QStringList& arguments,
                     std::optional<QProcessEnvironment> environment = std::nullopt) {
        auto& process = processes_.emplace_back();
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.setProcessEnvironment(environment.value_or(this->environment()));
        process.setStandardOutputFile(QString::fromStdString((folder_ / "programs.log").string()), QIODevice::Append);
        process.setStandardErrorFile(QString::fromStdString((folder_ / "programs.log").string()), QIODevice::Append);
        process.start(program, arguments);
        if (!process.waitForStarted(30000)) throw std::runtime_error(program.toStdString() + " did not start");
        return process;
    }

    // Keys through the compositor's keyboard: each keysym goes down in order, all come up in the
    // reverse order after `holdMs`, as a person's fingers do.
    void pressChord(std::initializer_list<uint32_t> keysyms, int holdMs = 120) {
        for (uint32_t keysym : keysyms) key(keysym, true);
        QThread::msleep(holdMs);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) key(*it, false);
    }
    // Lower-case letters, digits and spaces.
    void type(const std::string& text) {
        for (char c : text) {
            key(static_cast<unsigned char>(c), true);
            key(static_cast<unsigned char>(c), false);
        }
    }

    // The compositor's pointer to a point of the screen.
    void moveTo(int x, int y) {
        // The pointer moves by relative steps only (absolute ones need a screen cast): first into
        // the bottom right corner, where the screen's edges stop it (the top left one would open
        // the overview), then to the point. The compositor takes each step in on its input thread
        // after the call has returned.
        remote("NotifyPointerMotionRelative", {double(4 * width), double(4 * height)});
        QThread::msleep(150);
        remote("NotifyPointerMotionRelative", {double(x - (width - 1)), double(y - (height - 1))});
        QThread::msleep(150);
    }
    // A click of the left button where the pointer is.
    void click() {
        constexpr int leftButton = 0x110;  // BTN_LEFT
        remote("NotifyPointerButton", {leftButton, true});
        QThread::msleep(60);
        remote("NotifyPointerButton", {leftButton, false});
    }
    void clickAt(int x, int y) {
        moveTo(x, y);
        QThread::msleep(100);
        click();
    }

    // Whether a program holds `name` on the session bus.
    bool serviceRegistered(const QString& name) const { return bus().interface()->isServiceRegistered(name).value(); }

    // The whole screen as GNOME Shell shows it, as a PNG.
    void screenshot(const std::filesystem::path& file) {
        auto reply = bus().call(QDBusMessage::createMethodCall("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                                               "org.gnome.Shell.Screenshot", "Screenshot")
                                    << false << false << QString::fromStdString(file.string()),
                                QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool() != true)
            throw std::runtime_error("GNOME Shell took no screenshot: " + reply.errorMessage().toStdString());
    }

    // Asks until `done` holds, `milliseconds` at most.
    template <typename Condition>
    static bool waitFor(Condition done, int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > milliseconds) return false;
            QThread::msleep(50);
        }
        return true;
    }

    // What gnome-shell and the programs started here wrote, for a failure's message.
    std::string log() const {
        std::ostringstream text;
        for (const auto& file : {folder_ / "gnome-shell.log", folder_ / "programs.log", sessionBus_.log()}) {
            std::ifstream read(file);
            if (read) text << "--- " << file.filename().string() << "\n" << read.rdbuf();
        }
        return text.str();
    }

private:
    static constexpr const char* portalFrontEnd = "/usr/libexec/xdg-desktop-portal";
    static constexpr const char* portalBackEnd = "/usr/libexec/xdg-desktop-portal-gnome";
    static inline const std::filesystem::path portalDefinitions = "/usr/share/xdg-desktop-portal/portals";
    static constexpr const char* remoteDesktop = "org.gnome.Mutter.RemoteDesktop";
    static constexpr const char* remoteSession = "org.gnome.Mutter.RemoteDesktop.Session";

    QDBusConnection bus() const { return QDBusConnection(busName_); }

    void start() {
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        // GNOME tells of things in banners over the top centre of the screen, where the pill is,
        // kept while the pointer is over them: that there is no lock screen (without its display
        // manager), that the user is root (whenever the tests run as root), that a program is
        // ready, that a screenshot was taken. They go to the message list only, as a user who
        // turned banners off has them; and the first is marked as told.
        std::filesystem::create_directories(home_ / ".local/share/gnome-shell");
        std::ofstream(home_ / ".local/share/gnome-shell/lock-warning-shown");
        std::filesystem::create_directories(home_ / ".config/glib-2.0/settings");
        std::ofstream(home_ / ".config/glib-2.0/settings/keyfile") << "[org/gnome/desktop/notifications]\n"
                                                                    << "show-banners=false\n";
        // XWayland puts its sockets there; a machine that never ran an X server lacks it.
        std::filesystem::create_directories("/tmp/.X11-unix");
        ::chmod("/tmp/.X11-unix", 01777);

        if (!QDBusConnection::connectToBus(sessionBus_.address(), busName_).isConnected())
            throw std::runtime_error("cannot reach the session bus");
        // What the bus starts runs in the session's environment, as GNOME's session manager
        // hands it to the bus.
        if (portals_ == Portals::everyInstalled) updateActivationEnvironment();

        auto& shell = processes_.emplace_back();
        shell.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        auto environment = this->environment();
        environment.remove("DISPLAY");
        environment.remove("XAUTHORITY");
        environment.remove("WAYLAND_DISPLAY");
        shell.setProcessEnvironment(environment);
        shell.setStandardOutputFile(QString::fromStdString((folder_ / "gnome-shell.log").string()));
        shell.setStandardErrorFile(QString::fromStdString((folder_ / "gnome-shell.log").string()));
        shell.start("gnome-shell", {"--headless", "--wayland", "--wayland-display", waylandSocket, "--virtual-monitor",
                                    QString("%1x%2").arg(width).arg(height)});
        if (!shell.waitForStarted(30000)) throw std::runtime_error("gnome-shell did not start");
        shellPid_ = shell.processId();

        // The shell has started XWayland once a child of it runs Xwayland with our runtime folder's
        // authority file; its command line names the display.
        if (!waitFor([&] { return findXwayland(); }, 60000))
            throw std::runtime_error("gnome-shell started no XWayland:\n" + log());
        if (portals_ == Portals::everyInstalled) updateActivationEnvironment();
        if (!waitFor([&] { return bus().interface()->isServiceRegistered(remoteDesktop).value(); }, 60000) ||
            !waitFor([&] { return bus().interface()->isServiceRegistered("org.gnome.Shell").value(); }, 60000))
            throw std::runtime_error("gnome-shell did not come up on its bus:\n" + log());
        // GNOME opens on the overview once its start-up animation ends; the overview takes every
        // key until the user leaves it, as a user's first Super or click does.
        if (!waitFor([&] { return overviewActive(); }, 30000))
            throw std::runtime_error("gnome-shell did not finish starting:\n" + log());
        if (!waitFor([&] { return setOverview(false); }, 30000))
            throw std::runtime_error("the overview did not close:\n" + log());

        // GNOME's portals, as its session starts them (here on a bus without activation).
        auto& backEnd = launch(portalBackEnd, {});
        if (!waitFor([&] {
                return bus().interface()->isServiceRegistered("org.freedesktop.impl.portal.desktop.gnome").value();
            }, 30000))
            throw std::runtime_error("xdg-desktop-portal-gnome did not take its name (" +
                                     std::string(backEnd.state() == QProcess::Running ? "running" : "ended") + ", " +
                                     std::to_string(backEnd.exitCode()) + "):\n" + log());
        auto frontEnd = this->environment();
        if (portals_ == Portals::gnome) {
            // Only GNOME's portal: another desktop's back end installed on the same machine (KDE's
            // offers global shortcuts) would otherwise stand in for what GNOME lacks.
            const auto portals = folder_ / "portals";
            std::filesystem::create_directories(portals);
            std::filesystem::copy_file(portalDefinitions / "gnome.portal", portals / "gnome.portal",
                                       std::filesystem::copy_options::overwrite_existing);
            frontEnd.insert("XDG_DESKTOP_PORTAL_DIR", QString::fromStdString(portals.string()));
        }
        // Verbose: its log says which back end it chose for each interface.
        launch(portalFrontEnd, {"--verbose"}, frontEnd);
        if (!waitFor([&] { return bus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value(); },
                     30000))
            throw std::runtime_error("xdg-desktop-portal did not take its name:\n" + log());

        // Input through the compositor, kept for the whole session: closing the connection ends it.
        QDBusReply<QDBusObjectPath> created = bus().call(
            QDBusMessage::createMethodCall(remoteDesktop, "/org/gnome/Mutter/RemoteDesktop", remoteDesktop, "CreateSession"));
        if (!created.isValid()) throw std::runtime_error("no remote desktop session: " + created.error().message().toStdString());
        remoteSession_ = created.value().path();
        remote("Start", {});

        // Screenshots are GNOME's screenshot tool's to take; on this private bus the test is it.
        bus().interface()->registerService("org.gnome.Screenshot");
    }

    void updateActivationEnvironment() {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> variables;
        const auto environment = this->environment();
        for (const auto& name : environment.keys()) variables.insert(name, environment.value(name));
        auto update = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(variables);
        const auto reply = bus().call(update);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("the session bus took no environment: " + reply.errorMessage().toStdString());
    }

    bool findXwayland() {
        const std::string authority = (runtime_ / ".mutter-Xwaylandauth").string();
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            std::ifstream file(it->path() / "cmdline");
            std::vector<std::string> arguments;
            for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
            if (arguments.size() < 2 || arguments[0].find("Xwayland") == std::string::npos) continue;
            for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
                if (arguments[i] == "-auth" && arguments[i + 1].rfind(authority, 0) == 0) {
                    display_ = QString::fromStdString(arguments[1]);
                    xauthority_ = QString::fromStdString(arguments[i + 1]);
                    // Until it accepts clients, its socket is not there.
                    const auto socket = "/tmp/.X11-unix/X" + arguments[1].substr(1);
                    return std::filesystem::exists(socket);
                }
        }
        return false;
    }

    bool overviewActive() {
        QDBusReply<QDBusVariant> now = bus().call(
            QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get")
            << "org.gnome.Shell" << "OverviewActive");
        return now.isValid() && now.value().variant().toBool();
    }
    bool setOverview(bool active) {
        auto set = QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set")
                   << "org.gnome.Shell" << "OverviewActive" << QVariant::fromValue(QDBusVariant(active));
        bus().call(set);
        return overviewActive() == active;
    }

    void key(uint32_t keysym, bool down) { remote("NotifyKeyboardKeysym", {keysym, down}); }

    void remote(const char* method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(remoteDesktop, remoteSession_, remoteSession, method);
        message.setArguments(arguments);
        const auto reply = bus().call(message, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error(std::string("remote desktop ") + method + ": " + reply.errorMessage().toStdString());
    }

    void stop() {
        if (!remoteSession_.isEmpty()) {
            auto message = QDBusMessage::createMethodCall(remoteDesktop, remoteSession_, remoteSession, "Stop");
            bus().call(message, QDBus::Block, 5000);
            remoteSession_.clear();
        }
        QDBusConnection::disconnectFromBus(busName_);
        display_.clear();
        xauthority_.clear();
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            if (it->state() == QProcess::NotRunning) continue;
            it->terminate();
            if (!it->waitForFinished(10000)) {
                it->kill();
                it->waitForFinished(5000);
            }
        }
        processes_.clear();
        // Whatever the session's programs started in turn (gnome-shell its XWayland, and once,
        // after its own end, a gnome-shell again): every process left with the session's runtime
        // folder in its environment, by its id.
        const std::string mark = "XDG_RUNTIME_DIR=" + runtime_.string();
        for (int round = 0; round < 2; ++round) {
            std::vector<pid_t> left;
            std::error_code error;
            for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
                const auto name = it->path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::ifstream environ(it->path() / "environ");
                for (std::string entry; std::getline(environ, entry, '\0');)
                    if (entry == mark) left.push_back(std::stoi(name));
            }
            for (pid_t pid : left) ::kill(pid, round == 0 ? SIGTERM : SIGKILL);
            if (left.empty()) break;
            QThread::msleep(2000);
        }
    }

    Portals portals_;
    TemporaryFolder folder_;
    std::filesystem::path runtime_ = folder_ / "runtime";
    std::filesystem::path home_ = folder_ / "home";
    SessionBus systemBus_{"system"};
    SessionBus sessionBus_;
    const QString busName_ = "gnome-shell-session-" + QString::number(reinterpret_cast<quintptr>(this));
    // A list, so that a started process never moves; the shell first, stopped last.
    std::list<QProcess> processes_;
    qint64 shellPid_ = 0;
    QString display_;
    QString xauthority_;
    QString remoteSession_;
};

}  // namespace quibo::testing
