#pragma once

// The settings pages' tasks: run `then` on the main thread once a future of the application
// model or a service has finished, unless the page that asked is gone by then (a page is
// discarded when its tab is left, and what it started runs on without it).

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace quibo {

template <typename T, typename Then>
void whenFinished(QObject* owner, const QFuture<T>& future, Then then) {
    // Owned by the page: when the page goes first, the watcher goes with it and `then` never runs.
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        then(watcher->future());
    });
    watcher->setFuture(future);
}

}  // namespace quibo
