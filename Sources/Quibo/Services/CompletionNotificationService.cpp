#include "Services/CompletionNotificationService.hpp"

#include "Services/BusAnswer.hpp"
#include "Text/Util.hpp"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPromise>
#include <QVariantMap>
#include <QtDebug>

#include <memory>
#include <utility>

namespace quibo {

namespace {

const QString service = "org.freedesktop.Notifications";
const QString path = "/org/freedesktop/Notifications";
const QString interface = "org.freedesktop.Notifications";
// A server that does not answer is treated as no server, without leaving the caller waiting
// for the bus's own 25 seconds.
constexpr int replyTimeout = 10000;

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(service, path, interface, method); }

// Whether a failed call reached no server: nothing owns the name, the bus could not start one,
// or nothing answered in time. Any other error is an answer, and a refusal.
bool noServerAnswered(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::NoNetwork: return true;
    default: return error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
    }
}

}  // namespace

CompletionNotificationService::CompletionNotificationService(QObject* parent)
    : CompletionNotificationService(QDBusConnection::sessionBus(), parent) {}

CompletionNotificationService::CompletionNotificationService(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Naming the service makes the bus deliver these signals only from the server that owns
    // that name, so no other program can click on our behalf.
    bus_.connect(service, path, interface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, "NotificationClosed", this, SLOT(onNotificationClosed(uint, uint)));
}

QFuture<NotificationPermission> CompletionNotificationService::requestAuthorization() {
    auto promise = std::make_shared<QPromise<NotificationPermission>>();
    promise->start();
    auto future = promise->future();
    const bool connected = bus_.isConnected();
    auto answered = [promise, connected](const QDBusPendingCall& answer) {
        if (!answer.isError()) promise->addResult(NotificationPermission::granted);
        else if (!connected || noServerAnswered(answer.error())) promise->addResult(NotificationPermission::noService);
        else promise->addResult(NotificationPermission::refused);
        promise->finish();
    };
    whenAnswered(*this, bus_, bus_.asyncCall(call("GetCapabilities"), replyTimeout), answered);
    return future;
}

void CompletionNotificationService::sendCompletion() {
    const QString identifier = QString(identifierPrefix) + QString::fromStdString(lumeno::UUID::random().string());
    QVariantMap hints{
        {"desktop-entry", "quibo"},
        {"sound-name", "message-new-instant"},  // the sound theme's sound for a new message
        {"x-quibo-identifier", identifier},
    };
    QDBusMessage notify = call("Notify");
    notify << QString("Quibo") << uint(0) << QString() << QString(title) << QString(body)
           << QStringList{"default", "Open Quibo"} << hints << int(-1);

    whenAnswered(*this, bus_, bus_.asyncCall(notify, replyTimeout), [this](const QDBusPendingCall& answer) {
        QDBusPendingReply<uint> reply = answer;
        if (reply.isError())
            qWarning().noquote() << "Quibo could not schedule the completion notification: " + reply.error().message();
        else
            posted_.insert(reply.value());
    });
}

void CompletionNotificationService::onActionInvoked(uint id, const QString& actionKey) {
    if (actionKey != "default" || !posted_.contains(id)) return;
    Q_EMIT activated();
}

void CompletionNotificationService::onNotificationClosed(uint id, uint) { posted_.remove(id); }

}  // namespace quibo
