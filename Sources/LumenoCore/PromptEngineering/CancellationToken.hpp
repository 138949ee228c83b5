#pragma once

// The one way to stop a model call that is already running. The pipeline (or the user's Cancel)
// holds a copy and calls cancel(); the on-device model polls isCancelled() between tokens and from
// its runtime's abort callback, which may run on a worker thread. Copies share one flag, so any
// copy cancels them all; nothing else is shared, so a token is safe to pass to any thread.

#include <atomic>
#include <memory>

namespace lumeno {

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const noexcept { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return flag_->load(std::memory_order_acquire); }

    // Two tokens are equal when they share one flag (one of them is a copy of the other).
    bool operator==(const CancellationToken& other) const noexcept { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace lumeno
