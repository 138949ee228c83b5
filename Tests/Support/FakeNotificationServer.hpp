#pragma once

// The stand-in notification server (FakeNotificationService) run as a child process on a test's
// private bus: what it was sent, and the user's clicks and dismissals on demand.

#include <QProcess>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

class FakeNotificationServer {
public:
    // `refusing`: a server that answers, and denies Quibo every notification.
    explicit FakeNotificationServer(const QString& busAddress, bool refusing = false) {
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{busAddress};
        if (refusing) arguments << "--refuse";
        server_.start(QUIBO_BINARY_DIR "/bin/FakeNotificationService", arguments);
        while (!server_.canReadLine() && server_.waitForReadyRead(30000)) {
        }
        if (server_.readLine().trimmed() != "ready") {
            stop();
            throw std::runtime_error("the stand-in notification server did not start");
        }
    }
    ~FakeNotificationServer() { stop(); }
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Every notification received so far, in order, as the server saw its arguments:
    // id, appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout.
    const std::vector<nlohmann::json>& notifications() {
        while (server_.canReadLine()) received_.push_back(nlohmann::json::parse(server_.readLine().toStdString()));
        return received_;
    }

    void invoke(unsigned id, const std::string& action) { command("invoke " + std::to_string(id) + " " + action); }
    void close(unsigned id) { command("close " + std::to_string(id)); }

private:
    void command(const std::string& line) {
        server_.write((line + "\n").c_str());
        server_.waitForBytesWritten(10000);
    }

    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.closeWriteChannel();  // it ends at the end of its input
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    QProcess server_;
    std::vector<nlohmann::json> received_;
};

}  // namespace quibo::testing
