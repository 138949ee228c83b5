#pragma once

// Waiting in tests for work that ends on the main thread's event loop: the event loop runs
// until the condition holds, with a generous cap instead of a sleep.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>

namespace quibo::testing {

// Runs the event loop until the future has finished (two minutes at most).
template <typename T>
bool waitFor(const QFuture<T>& future) {
    if (future.isFinished()) return true;
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    return future.isFinished();
}

// Runs the event loop until `done` holds (two minutes at most).
template <typename Predicate>
bool waitUntil(Predicate done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) loop.exec();
    return done();
}

// Runs the event loop for a while: how a test shows that something did not happen.
inline void runEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace quibo::testing
