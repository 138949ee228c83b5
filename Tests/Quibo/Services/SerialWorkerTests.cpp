// The serial worker and the coroutine steps over it: first in, first out, answers and failures
// back on the main thread, captures released off it, and nothing resumed once the owner is gone.

#include "Services/SerialWorker.hpp"
#include "ModelManagerTesting.hpp"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quibo;
using namespace quibo::testing;

namespace {

// Notes the thread it is destroyed on.
struct ReleaseProbe {
    explicit ReleaseProbe(std::atomic<QThread*>& releasedOn) : releasedOn(releasedOn) {}
    ~ReleaseProbe() { releasedOn = QThread::currentThread(); }
    std::atomic<QThread*>& releasedOn;
};

}  // namespace

TEST(SerialWorker, RunsJobsInTheOrderTheyCameAndHandsAnswersBackOnTheMainThread) {
    SerialWorker worker;
    auto gate = std::make_shared<ResumeGate>();
    std::vector<int> order;  // written by the worker only, read after the last answer
    std::vector<QThread*> resumedOn;
    auto step = [&](int n) -> QCoro::Task<int> {
        auto working = onWorker(worker, gate, [&order, n] {
            order.push_back(n);
            return n * 10;
        });
        const int answer = co_await std::move(working);
        resumedOn.push_back(QThread::currentThread());
        co_return answer;
    };
    std::vector<QFuture<int>> answers;
    for (int n = 0; n < 20; ++n) answers.push_back(asFuture(step(n)));
    for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(waitFor(answers[n]));
        EXPECT_EQ(answers[n].result(), n * 10);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    for (QThread* thread : resumedOn) EXPECT_EQ(thread, QThread::currentThread());
}

TEST(SerialWorker, AFailureIsRethrownInTheCoroutineAndCapturesAreReleasedOnTheWorker) {
    SerialWorker worker;
    auto gate = std::make_shared<ResumeGate>();
    std::atomic<QThread*> releasedOn{nullptr};
    auto failing = [&]() -> QCoro::Task<std::string> {
        try {
            auto working = onWorker(worker, gate, [probe = std::make_shared<ReleaseProbe>(releasedOn)] {
                throw std::runtime_error("The disk is full.");
            });
            co_await std::move(working);
        } catch (const std::runtime_error& error) {
            co_return error.what();
        }
        co_return "no failure";
    };
    auto answer = asFuture(failing());
    ASSERT_TRUE(waitFor(answer));
    EXPECT_EQ(answer.result(), "The disk is full.");
    ASSERT_NE(releasedOn.load(), nullptr);
    EXPECT_NE(releasedOn.load(), QThread::currentThread());
}

TEST(SerialWorker, ACoroutineIsNotResumedOnceItsGateHasClosed) {
    SerialWorker worker;
    auto gate = std::make_shared<ResumeGate>();
    bool resumed = false;
    std::atomic<bool> ran{false};
    auto step = [&]() -> QCoro::Task<> {
        auto working = onWorker(worker, gate, [&ran] { ran = true; });
        co_await std::move(working);
        resumed = true;
    };
    auto done = asFuture(step());
    gate->open = false;
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    // The resumption was posted before this point; let it be delivered.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(resumed);
    EXPECT_FALSE(done.isFinished());
}
