#pragma once

// A private D-Bus session bus for one test: dbus-daemon on a socket in a folder of its own,
// with no service activation, so nothing on the machine answers unless the test started it.
// Stopped by its process id when the test ends. A desktop that also wants a system bus of its
// own (GNOME Shell does) gets one made the same way: SessionBus("system").

#include "TemporaryFolder.hpp"

#include <QProcess>
#include <QString>

#include <fstream>
#include <string>
#include <stdexcept>

namespace quibo::testing {

class SessionBus {
public:
    explicit SessionBus(const char* type = "session") {
        const auto config = folder_ / "session.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" << type << R"(</type>
  <listen>unix:dir=)" << folder_.path().string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()), "--nofork",
                                      "--print-address=1"});
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) {
            stop();
            throw std::runtime_error(std::string("the private ") + type + " bus did not start");
        }
    }
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const QString& address() const { return address_; }

private:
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
