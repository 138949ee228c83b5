// A stand-in for the desktop's notification server on a private bus, for the notification
// tests: `FakeNotificationService <bus address>` owns org.freedesktop.Notifications, prints
// "ready" once it does, then one JSON line for each notification it is sent. With `--refuse`
// after the address it answers every question with an access-denied error, as a server does
// that the user told to keep Quibo quiet. Lines on its
// standard input make it act as the user would:
//   invoke <id> <action>   announce ActionInvoked for that notification and action
//   close <id>             announce NotificationClosed (dismissed by the user)
// It ends when its standard input closes.

#include "CommandLines.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString path = "/org/freedesktop/Notifications";
const QString interface = "org.freedesktop.Notifications";

class FakeServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    FakeServer(QDBusConnection bus, bool refuse) : bus_(bus), refuse_(refuse) {}

    void announce(const QString& name, const QList<QVariant>& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        bus_.send(signal);
    }

public Q_SLOTS:
    QStringList GetCapabilities() {
        if (refuse_) sendErrorReply(QDBusError::AccessDenied, "Notifications are turned off for this program.");
        return {"actions", "body", "sound"};
    }

    uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
        const uint id = ++lastID_;
        QJsonObject line{
            {"id", qint64(id)},
            {"appName", appName},
            {"replacesID", qint64(replacesID)},
            {"appIcon", appIcon},
            {"summary", summary},
            {"body", body},
            {"actions", QJsonArray::fromStringList(actions)},
            {"hints", QJsonObject::fromVariantMap(hints)},
            {"expireTimeout", expireTimeout},
        };
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        return id;
    }

    void CloseNotification(uint id) { announce("NotificationClosed", {id, uint(3)}); }

private:
    QDBusConnection bus_;
    bool refuse_;
    uint lastID_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool refuse = argc == 3 && std::string(argv[2]) == "--refuse";
    if (argc != 2 && !refuse) {
        std::fprintf(stderr, "usage: FakeNotificationService <bus address> [--refuse]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "fake");
    FakeServer server(bus, refuse);
    if (!bus.isConnected() || !bus.registerObject(path, &server, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(interface)) {
        std::fprintf(stderr, "could not serve on the bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    auto input = quibo::testing::readCommandLines([&](const QStringList& words) {
        if (words.size() == 3 && words[0] == "invoke")
            server.announce("ActionInvoked", {words[1].toUInt(), words[2]});
        else if (words.size() == 2 && words[0] == "close")
            server.announce("NotificationClosed", {words[1].toUInt(), uint(2)});
    });
    return app.exec();
}

#include "FakeNotificationService.moc"
