#pragma once

// Handling a D-Bus call's answer on the main thread without ever waiting for it.

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>

#include <functional>

namespace quibo {

// Calls `handle` on `context`'s thread once the bus has answered `call`; never while `context`
// is gone. A call on a bus that is not connected has failed already and no watcher would ever
// report it: its error is handled on the next turn of the event loop all the same.
void whenAnswered(QObject& context, const QDBusConnection& bus, const QDBusPendingCall& call,
                  std::function<void(const QDBusPendingCall&)> handle);

}  // namespace quibo
