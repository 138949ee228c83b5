#pragma once

// A KDE Plasma Wayland session of the test's own, from Debian's own packages: kwin_wayland on a
// virtual output (drawing with QPainter, no GPU) with XWayland, KDE's shortcut daemon inside it,
// the real desktop-portal front end and KDE's back end, all on a private session bus, with a
// runtime folder and a home of their own (so the shortcut daemon's settings are the test's).
// Keys reach the compositor through kwin's fake-input protocol (KWinFakeKeys), as a keyboard's
// would: the compositor's shortcut handling sees them first, then the window with the focus.
// As on a desktop login, the bus starts the portal's front end and KDE's back end again when a
// call names one that is not running (D-Bus activation), in the session's environment.
//
// The installed kwin_wayland carries a file capability that some containers refuse to run; a
// copy without it runs. Everything is stopped by its process id when the session ends.
//
// How a test uses it:
//     KWinSession plasma;
//     plasma.chord({KWinSession::ctrl, KWinSession::alt, KWinSession::space});
//     plasma.desktopShortcuts("quibo");     // what the shortcut daemon holds for Quibo's entry
//     plasma.restartPortal();
//     plasma.killPortal();                  // until a call starts it again
//     plasma.setDesktopShortcut("quibo", "toggle", QKeySequence("Ctrl+Alt+Q"));

#include "DesktopPortal.hpp"
#include "EventLoopWaiting.hpp"
#include "SessionBus.hpp"
#include "TemporaryFolder.hpp"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

class KWinSession {
public:
    // Linux input key codes, as a keyboard sends them.
    static constexpr int ctrl = 29, alt = 56, space = 57, d = 32, k = 37, escape = 1;
    static constexpr const char* socketName = "wayland-quibo-plasma";

    static constexpr const char* kwin = "/usr/bin/kwin_wayland";
    static constexpr const char* frontEnd = "/usr/libexec/xdg-desktop-portal";
    static constexpr const char* kdePortal = DesktopPortal::kdePortal;
    static constexpr const char* portalName = "org.freedesktop.portal.Desktop";
    static constexpr const char* backEndName = "org.freedesktop.impl.portal.desktop.kde";

    static QString backEnd() { return DesktopPortal::kdeBackEnd(); }

    // Whether the KDE session and the keys' client are here at all.
    static bool installed() {
        return QFile::exists(kwin) && QFile::exists(frontEnd) && QFile::exists(kdePortal) && !backEnd().isEmpty() &&
               !QStandardPaths::findExecutable("Xwayland").isEmpty() &&
               QFile::exists(QUIBO_BINARY_DIR "/bin/KWinFakeKeys");
    }

    KWinSession() {
        try {
            start();
        } catch (...) {
            stop();
            throw;
        }
    }
    ~KWinSession() { stop(); }
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    // XWayland's display, ":1".
    const QString& display() const { return display_; }
    const QString& busAddress() const { return bus_.address(); }
    std::filesystem::path runtime() const { return folder_ / "runtime"; }

    // The environment of a program in this session.
    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER"})
            environment.remove(name);
        environment.insert("HOME", path(folder_ / "home"));
        environment.insert("XDG_CONFIG_HOME", path(folder_ / "home/.config"));
        environment.insert("XDG_DATA_HOME", path(folder_ / "home/.local/share"));
        environment.insert("XDG_CACHE_HOME", path(folder_ / "home/.cache"));
        environment.insert("XDG_RUNTIME_DIR", path(runtime()));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        environment.insert("XDG_CURRENT_DESKTOP", "KDE");
        environment.insert("XDG_SESSION_TYPE", "wayland");
        if (!display_.isEmpty()) {
            environment.insert("WAYLAND_DISPLAY", socketName);
            environment.insert("DISPLAY", display_);
        }
        return environment;
    }

    // Presses `keys` in order, holds them `holdMs`, and lets them go in reverse order. The
    // event loop runs meanwhile, as it does while a user holds keys.
    void chord(const std::vector<int>& keys, int holdMs = 50) const {
        QStringList steps;
        for (int key : keys) steps << "+" + QString::number(key);
        steps << QString::number(holdMs) + "ms";
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) steps << "-" + QString::number(*key);
        input(steps);
    }
    // Lower-case letters, as a keyboard types them.
    void type(const std::string& text) const {
        // Linux input key codes of the letters, in alphabetical order.
        static constexpr int letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        QStringList steps;
        for (char c : text) {
            if (c < 'a' || c > 'z') throw std::invalid_argument("KWinSession::type takes lower-case letters");
            steps << "+" + QString::number(letters[c - 'a']) << "-" + QString::number(letters[c - 'a']);
        }
        input(steps);
    }
    // A click of the left button at a point of the screen, the pointer moved there first.
    void clickAt(int x, int y) const {
        input({QString("@%1,%2").arg(x).arg(y), "20ms", "b+272", "60ms", "b-272"});
    }

    // Starts a program in the session; it ends with the session at the latest.
    QProcess& launch(const QString& program, const QStringList& arguments,
                     std::optional<QProcessEnvironment> environment = std::nullopt) {
        auto& process = programs_.emplace_back();
        process.setProcessEnvironment(environment.value_or(this->environment()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(program, arguments);
        if (!process.waitForStarted(30000)) throw std::runtime_error(program.toStdString() + " did not start");
        return process;
    }
    // Ends every program `launch` started, newest first.
    void endPrograms() {
        for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) end(*it);
        programs_.clear();
    }

private:
    // Runs the fake-input client with its steps.
    void input(const QStringList& steps) const {
        QProcess keysClient;
        keysClient.setProcessEnvironment(environment());
        keysClient.setProcessChannelMode(QProcess::MergedChannels);
        keysClient.start(QUIBO_BINARY_DIR "/bin/KWinFakeKeys", steps);
        const bool ended = waitUntil([&] { return keysClient.state() == QProcess::NotRunning; });
        if (!ended || keysClient.exitStatus() != QProcess::NormalExit || keysClient.exitCode() != 0)
            throw std::runtime_error("KWinFakeKeys failed: " + keysClient.readAll().toStdString());
    }

public:
    // The keys KDE's shortcut daemon holds for each shortcut of the entry `component` ("quibo"),
    // as Qt writes them ("Ctrl+Alt+Space"); empty when it has no such entry.
    QMap<QString, QString> desktopShortcuts(const QString& component) const {
        QMap<QString, QString> keys;
        QDBusMessage infos = QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/component/" + component,
                                                            "org.kde.kglobalaccel.Component", "allShortcutInfos");
        const QDBusMessage reply = connection().call(infos, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return keys;
        // a(ssssssaiai): the shortcut's name and friendly name, the component's and the
        // context's, its keys and its default keys.
        const auto argument = reply.arguments()[0].value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString name, friendlyName, componentName, componentFriendly, context, contextFriendly;
            QList<int> current, defaults;
            argument.beginStructure();
            argument >> name >> friendlyName >> componentName >> componentFriendly >> context >> contextFriendly >>
                current >> defaults;
            argument.endStructure();
            QStringList written;
            for (int combination : current) written << QKeySequence(combination).toString();
            keys.insert(name, written.join(", "));
        }
        argument.endArray();
        return keys;
    }

    // Whether a program holds the shortcuts of the entry `component` now: KDE's shortcut daemon
    // fires them only then, for the portal session that registered them.
    bool desktopEntryActive(const QString& component) const {
        const QDBusMessage reply = connection().call(
            QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/component/" + component,
                                           "org.kde.kglobalaccel.Component", "isActive"),
            QDBus::Block, 10000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments()[0].toBool();
    }

    // Binds `keys` to a shortcut of the entry `component`, as System Settings → Shortcuts does.
    void setDesktopShortcut(const QString& component, const QString& name, const QKeySequence& keys) const {
        QDBusMessage set = QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/kglobalaccel",
                                                          "org.kde.KGlobalAccel", "setForeignShortcut");
        // The entry's and the shortcut's names; their descriptions are kept as they are.
        set << QStringList{component, name, QString(), QString()}
            << QVariant::fromValue(QList<int>{keys[0].toCombined()});
        const QDBusMessage reply = connection().call(set, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("the shortcut daemon took no keys: " + reply.errorMessage().toStdString());
    }

    // The entries of KDE's shortcut daemon ("/component/quibo", "/component/kwin", …).
    QStringList desktopEntries() const {
        QDBusMessage all = QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/kglobalaccel",
                                                          "org.kde.KGlobalAccel", "allComponents");
        const QDBusMessage reply = connection().call(all, QDBus::Block, 10000);
        QStringList entries;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return entries;
        const auto argument = reply.arguments()[0].value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QDBusObjectPath entry;
            argument >> entry;
            entries << entry.path();
        }
        argument.endArray();
        return entries;
    }

    // Ends the portal's front end and starts a new one, as a package upgrade, or a crash and
    // D-Bus activation, do; KDE's back end and its sessions stay. Started by the bus, as a call
    // from Quibo may start it at the same moment, and the bus starts one for both.
    void restartPortal() {
        killPortal();
        auto startByName = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "StartServiceByName");
        startByName << QString(portalName) << 0u;
        const QDBusMessage reply = connection().call(startByName, QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage || !running(portalName))
            throw std::runtime_error("the portal did not start again: " + reply.errorMessage().toStdString());
    }

    // Kills the portal's front end, or KDE's back end, as a crash or a user's kill does; nothing
    // starts it again until a call names it. Its process id, whichever process holds the name now.
    void killPortal() { killOwner(portalName); }
    void killBackEnd() { killOwner(backEndName); }
    // Whether the name has an owner now.
    bool running(const QString& name) const { return connection().interface()->isServiceRegistered(name); }

private:
    static QString path(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

    QDBusConnection connection() const {
        return QDBusConnection::connectToBus(bus_.address(), "kwin-session-" + QString::number(quintptr(this)));
    }

    void start() {
        for (const char* folder : {"runtime", "home/.config", "home/.local/share", "home/.cache", "portals"})
            std::filesystem::create_directories(folder_ / folder);
        ::chmod((folder_ / "runtime").c_str(), 0700);
        // XWayland puts its sockets there; a machine that never ran an X server lacks it.
        std::filesystem::create_directories("/tmp/.X11-unix");
        ::chmod("/tmp/.X11-unix", 01777);
        // Only KDE's back end, as a Plasma session has; none of the machine's others is tried.
        std::filesystem::copy_file(kdePortal, folder_ / "portals/kde.portal");
        // New windows open centred, so that a test knows where a native Wayland program's window is.
        std::ofstream(folder_ / "home/.config/kwinrc") << "[Windows]\nPlacement=Centered\n";
        // A plain copy leaves the file capability behind.
        std::filesystem::copy_file(kwin, folder_ / "kwin_wayland");
        ::chmod((folder_ / "kwin_wayland").c_str(), 0755);
        // kwin starts this once XWayland is up, with DISPLAY set to XWayland's display.
        const auto tell = folder_ / "tell-display";
        std::ofstream(tell) << "#!/bin/sh\necho \"$DISPLAY\" > '" << (folder_ / "display.new").string() << "'\nmv '"
                            << (folder_ / "display.new").string() << "' '" << (folder_ / "display").string() << "'\n";
        ::chmod(tell.c_str(), 0755);

        auto environment = this->environment();
        // QPainter compositing: no GPU here, and llvmpipe's OpenGL costs the machine far more.
        environment.insert("KWIN_COMPOSE", "Q");
        // Lets the test's keys client use the fake-input protocol.
        environment.insert("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
        start(kwin_, environment, path(folder_ / "kwin_wayland"),
              {"--virtual", "--xwayland", "--no-lockscreen", "--socket", socketName, "--width", "1280", "--height",
               "800", path(tell)});
        QElapsedTimer waited;
        waited.start();
        while (!std::filesystem::exists(folder_ / "display") && kwin_.state() == QProcess::Running &&
               waited.elapsed() < 60000)
            QThread::msleep(50);
        if (std::ifstream file(folder_ / "display"); file) {
            std::string display;
            std::getline(file, display);
            display_ = QString::fromStdString(display);
        }
        if (display_.isEmpty()) throw std::runtime_error("kwin did not start XWayland: " + kwin_.readAll().toStdString());
        xwayland_ = xwaylandOf(kwin_.processId());
        waitForName("org.kde.kglobalaccel", kwin_);
        updateActivationEnvironment();

        start(backEnd_, portalEnvironment(), backEnd(), {});
        waitForName(backEndName, backEnd_);
        startFrontEnd();
    }

    // The portals' environment, for those the test starts and those the bus starts alike: KDE's
    // back end is a Qt 5 program that runs on the compositor itself, and the front end sees only
    // KDE's back end, as a Plasma session has.
    QProcessEnvironment portalEnvironment() const {
        auto environment = this->environment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("XDG_DESKTOP_PORTAL_DIR", path(folder_ / "portals"));
        return environment;
    }

    void updateActivationEnvironment() {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> variables;
        const auto environment = portalEnvironment();
        for (const auto& name : environment.keys()) variables.insert(name, environment.value(name));
        auto update = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(variables);
        const auto reply = connection().call(update, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("the session bus took no environment: " + reply.errorMessage().toStdString());
    }

    void startFrontEnd() {
        start(frontEnd_, portalEnvironment(), frontEnd, {});
        waitForName(portalName, frontEnd_);
    }

    // The process that owns `name` now: one of the test's, or one the bus started.
    pid_t ownerOf(const QString& name) const {
        const QDBusReply<uint> pid = connection().interface()->servicePid(name);
        return pid.isValid() ? pid.value() : 0;
    }

    void killOwner(const QString& name) {
        const pid_t owner = ownerOf(name);
        if (owner <= 0) throw std::runtime_error(name.toStdString() + " has no owner to kill");
        ::kill(owner, SIGTERM);
        // Gone once its name is, whether or not a call has started another since.
        QElapsedTimer waited;
        waited.start();
        while (ownerOf(name) == owner && waited.elapsed() < 10000) QThread::msleep(20);
        if (ownerOf(name) == owner) throw std::runtime_error(name.toStdString() + " outlived its kill");
    }

    static void start(QProcess& process, const QProcessEnvironment& environment, const QString& program,
                      const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        // Their logs are read only when something fails.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(program, arguments);
        if (!process.waitForStarted(30000)) throw std::runtime_error(program.toStdString() + " did not start");
    }

    // Ready once it owns its name on the bus.
    void waitForName(const QString& name, QProcess& process) const {
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && waited.elapsed() < 60000) {
            if (connection().interface()->isServiceRegistered(name)) return;
            QThread::msleep(50);
        }
        throw std::runtime_error(name.toStdString() + " did not appear: " + process.readAll().toStdString());
    }

    static void end(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void stop() {
        endPrograms();
        // Portals the bus started in place of killed ones are no children of the test's.
        std::vector<pid_t> activated;
        for (const char* name : {portalName, backEndName})
            if (const pid_t owner = ownerOf(name);
                owner > 0 && owner != frontEnd_.processId() && owner != backEnd_.processId())
                activated.push_back(owner);
        QDBusConnection::disconnectFromBus("kwin-session-" + QString::number(quintptr(this)));
        for (pid_t pid : activated) ::kill(pid, SIGTERM);
        end(frontEnd_);
        end(backEnd_);
        end(kwin_);
        // kwin ends its XWayland as it quits; one left behind by a kwin that was killed is
        // ended here, by its own process id.
        if (xwayland_ > 0 && commandOf(xwayland_).find("Xwayland") != std::string::npos) ::kill(xwayland_, SIGTERM);
    }

    static std::string commandOf(pid_t pid) {
        std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
        std::string name;
        std::getline(command, name, '\0');
        return name;
    }

    // The XWayland that kwin started: the process named in the display's lock file, while kwin
    // is still its parent.
    pid_t xwaylandOf(qint64 kwin) const {
        std::ifstream lock("/tmp/.X" + display_.mid(1).toStdString() + "-lock");
        pid_t pid = 0;
        if (!(lock >> pid) || pid <= 0) return 0;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid …"
        const auto closing = line.rfind(')');
        if (closing == std::string::npos) return 0;
        std::istringstream fields(line.substr(closing + 2));
        std::string state;
        qint64 parent = 0;
        fields >> state >> parent;
        return parent == kwin ? pid : 0;
    }

    TemporaryFolder folder_;
    SessionBus bus_{"session", {portalName, backEndName}};
    QProcess kwin_;
    QProcess backEnd_;
    QProcess frontEnd_;
    // A list, so that a started program never moves.
    std::list<QProcess> programs_;
    QString display_;
    pid_t xwayland_ = 0;
};

}  // namespace quibo::testing
