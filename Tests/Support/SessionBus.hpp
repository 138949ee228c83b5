#pragma once

// A private D-Bus session bus for one test: dbus-daemon on a socket in a folder of its own,
// with no service activation, so nothing on the machine answers unless the test started it.
// Stopped by its process id when the test ends. A desktop that also wants a system bus of its
// own (GNOME Shell does) gets one made the same way: SessionBus("system").
//
// A test that needs some of what a desktop login's bus does, where a call to a name nobody holds
// starts the program installed for it, names those names by their beginnings:
// SessionBus("session", {"org.freedesktop.portal."}) starts the programs of the matching service
// files in /usr/share/dbus-1/services, and no others. What they write goes to `log()`. They run
// in the bus's environment as updated by org.freedesktop.DBus.UpdateActivationEnvironment, as a
// desktop's session manager does.

#include "TemporaryFolder.hpp"

#include <QProcess>
#include <QString>

#include <QThread>

#include <filesystem>
#include <fstream>
#include <string>
#include <stdexcept>
#include <vector>

namespace quibo::testing {

class SessionBus {
public:
    static inline const std::filesystem::path installedServices = "/usr/share/dbus-1/services";

    explicit SessionBus(const char* type = "session", const std::vector<std::string>& activated = {}) {
        const bool activating = !activated.empty();
        std::filesystem::create_directories(services());
        std::error_code error;
        for (std::filesystem::directory_iterator it(installedServices, error), end; !error && it != end;
             it.increment(error)) {
            const auto name = it->path().filename().string();
            for (const auto& beginning : activated)
                if (name.rfind(beginning, 0) == 0) std::filesystem::copy_file(it->path(), services() / name);
        }
        const auto config = folder_ / "session.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" << type << R"(</type>
  <listen>unix:)" << (activating ? "path=" + socket().string() : "dir=" + folder_.path().string())
                            << R"(</listen>
  <auth>EXTERNAL</auth>)" << (activating ? "\n  <servicedir>" + services().string() + "</servicedir>" : std::string()) << R"(
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        if (activating) {
            // The programs it starts write on its output for as long as they run: to a file, so
            // that no full pipe ever stops them. The address is then the socket's.
            daemon_.setStandardOutputFile(QString::fromStdString(log().string()));
            daemon_.setStandardErrorFile(QString::fromStdString(log().string()));
            daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()), "--nofork"});
            for (int waited = 0; waited < 300 && !std::filesystem::exists(socket()) &&
                                 daemon_.state() != QProcess::NotRunning;
                 ++waited)
                QThread::msleep(100);
            if (std::filesystem::exists(socket())) address_ = QString::fromStdString("unix:path=" + socket().string());
        } else {
            daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()), "--nofork",
                                          "--print-address=1"});
            while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
            }
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
        if (address_.isEmpty()) {
            stop();
            throw std::runtime_error(std::string("the private ") + type + " bus did not start");
        }
    }
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const QString& address() const { return address_; }
    // What the programs an activating bus started wrote.
    std::filesystem::path log() const { return folder_ / "activated.log"; }

private:
    std::filesystem::path socket() const { return folder_ / "bus"; }
    std::filesystem::path services() const { return folder_ / "services"; }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

    TemporaryFolder folder_;
    QProcess daemon_;
    QString address_;
};

}  // namespace quibo::testing
