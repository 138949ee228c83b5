#pragma once

// The desktop notification posted when an optimization finishes, through the desktop's
// notification server (org.freedesktop.Notifications on the session bus). Permission is the
// server answering: a server that answers with an error has refused, and with no server (or no
// session bus) there is nowhere to show a notification at all. A click on one of this service's
// notifications announces `activated`, which expands the panel.
//
// Main-thread state. Nothing here waits for the bus: every call is asynchronous and its answer
// is handled on the main thread.

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QFuture>
#include <QObject>
#include <QSet>

#include "Services/NotificationPermission.hpp"

#include <functional>

namespace quibo {

class CompletionNotificationService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "Your prompt is ready";
    static constexpr const char* body = "Optimization is complete. Open Quibo to view the result.";
    // Followed by a new random UUID, so that no notification replaces an earlier one.
    static constexpr const char* identifierPrefix = "quibo.optimization.complete.";
    // What the caller tells the user when permission is refused.
    static constexpr const char* permissionRefusedWarning =
        "Allow Quibo notifications in your desktop's settings to receive completion alerts.";
    // … and when no notification service answered.
    static constexpr const char* noServiceWarning =
        "No notification service answered, so completion alerts cannot be shown. Start your desktop's notification "
        "service, then turn them on again in Settings.";

    // On the session bus.
    explicit CompletionNotificationService(QObject* parent = nullptr);
    // On a given bus (tests start a private one).
    explicit CompletionNotificationService(QDBusConnection bus, QObject* parent = nullptr);

    // Granted when a notification server answers; finished on the main thread, never blocks it.
    QFuture<NotificationPermission> requestAuthorization();
    // Posts the completion notification and returns at once. A failure writes one log line and
    // changes nothing else.
    void sendCompletion();

Q_SIGNALS:
    // The user clicked one of this service's notifications.
    void activated();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    // The server's numbers of the notifications this service posted that are still shown, so
    // that a click on another program's notification is not taken for ours.
    QSet<uint> posted_;
};

}  // namespace quibo
