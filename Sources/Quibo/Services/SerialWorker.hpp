#pragma once

// Blocking work off the main thread, and its answer back on it.
//
// A SerialWorker is one thread that runs jobs one at a time, first in, first out: the store's
// calls go through one, so the newest search's answer is the one shown and a save is never
// overtaken by a later delete. The application model's coroutines reach it by awaiting
// `onWorker(worker, gate, work)`, which runs `work` there and resumes the coroutine on the main
// thread with the result, or rethrows what `work` threw. `onMainThread(gate, future)` awaits a
// QFuture of another service the same way, and `asFuture(task)` turns a coroutine into the
// QFuture that callers of the model receive, finished on the main thread.
//
// The gate belongs to the coroutines' owner, which closes it when it goes: a coroutine whose
// answer arrives after that is never resumed, since nothing of its owner may run again. That
// happens only when the program ends.
//
// Two traps of g++ 12 shape how a step is written: a lambda written inside a co_await
// expression has its captures relocated bitwise (a captured std::string is corrupted), and an
// awaited lvalue is copied into the coroutine frame, where the copy keeps what the work
// captured until the coroutine ends, on the main thread. So a step is made first and then
// moved into co_await, `auto reading = onWorker(…); co_await std::move(reading);`; the step
// cannot be copied, which turns a forgotten std::move into a compile error.

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <QCoro/QCoroTask>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace quibo {

class SerialWorker {
public:
    SerialWorker() = default;
    // Lets the running job end, drops the ones still queued, and waits for the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues a job; the thread starts with the first one. A job is destroyed on the worker
    // thread right after it ran, so what it captured is released there too.
    void post(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Main thread only.
struct ResumeGate {
    bool open = true;
};

namespace detail {

// Resumes on the main thread, unless the gate has closed meanwhile. Safe from any thread.
inline void resumeOnMainThread(const std::shared_ptr<ResumeGate>& gate, std::coroutine_handle<> awaiting) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [gate, awaiting] {
            if (gate->open) awaiting.resume();
        },
        Qt::QueuedConnection);
}

template <typename Result>
struct WorkerOutcome {
    std::optional<Result> value;
    std::exception_ptr error;
    Result take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct WorkerOutcome<void> {
    std::exception_ptr error;
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <typename Work>
class WorkerCall {
public:
    using Result = std::invoke_result_t<Work&>;

    WorkerCall(SerialWorker& worker, std::shared_ptr<ResumeGate> gate, Work work)
        : worker_(worker), gate_(std::move(gate)), work_(std::move(work)) {}

    WorkerCall(const WorkerCall&) = delete;
    WorkerCall(WorkerCall&&) = default;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        auto outcome = outcome_;
        worker_.post([work = std::move(work_), outcome, gate = gate_, awaiting]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) work();
                else outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // Nothing the work captured may be released on the main thread: a helper client
            // waits for its process when it goes.
            { [[maybe_unused]] auto released = std::move(work); }
            detail::resumeOnMainThread(gate, awaiting);
        });
    }

    Result await_resume() { return outcome_->take(); }

private:
    SerialWorker& worker_;
    std::shared_ptr<ResumeGate> gate_;
    Work work_;
    std::shared_ptr<detail::WorkerOutcome<Result>> outcome_ = std::make_shared<detail::WorkerOutcome<Result>>();
};

// Awaitable: runs `work` on `worker`, then resumes on the main thread.
template <typename Work>
WorkerCall<Work> onWorker(SerialWorker& worker, std::shared_ptr<ResumeGate> gate, Work work) {
    return WorkerCall<Work>(worker, std::move(gate), std::move(work));
}

template <typename T>
class FutureCall {
public:
    FutureCall(std::shared_ptr<ResumeGate> gate, QFuture<T> future) : gate_(std::move(gate)), future_(std::move(future)) {}

    bool await_ready() const noexcept { return future_.isFinished(); }

    void await_suspend(std::coroutine_handle<> awaiting) {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, gate = gate_, awaiting] {
            watcher->deleteLater();
            if (gate->open) awaiting.resume();
        });
        watcher->setFuture(future_);
    }

    T await_resume() {
        if constexpr (std::is_void_v<T>) future_.waitForFinished();
        else return future_.result();
    }

private:
    std::shared_ptr<ResumeGate> gate_;
    QFuture<T> future_;
};

// Awaitable: waits for a future of another service, then resumes on the main thread.
template <typename T>
FutureCall<T> onMainThread(std::shared_ptr<ResumeGate> gate, QFuture<T> future) {
    return FutureCall<T>(std::move(gate), std::move(future));
}

// The future of a coroutine, finished where the coroutine ends (the main thread, for the model's
// operations). The coroutine starts at once.
template <typename T>
QFuture<T> asFuture(QCoro::Task<T> task) {
    QPromise<T> promise;
    promise.start();
    QFuture<T> future = promise.future();
    [](QCoro::Task<T> task, QPromise<T> promise) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) co_await task;
            else promise.addResult(co_await task);
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }(std::move(task), std::move(promise));
    return future;
}

}  // namespace quibo
