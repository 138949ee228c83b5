#include "Services/BusAnswer.hpp"

#include <QDBusPendingCallWatcher>

#include <utility>

namespace quibo {

void whenAnswered(QObject& context, const QDBusConnection& bus, const QDBusPendingCall& call,
                  std::function<void(const QDBusPendingCall&)> handle) {
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(&context, [call, handle = std::move(handle)] { handle(call); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(call, &context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                     [handle = std::move(handle)](QDBusPendingCallWatcher* finished) {
                         handle(*finished);
                         finished->deleteLater();
                     });
}

}  // namespace quibo
