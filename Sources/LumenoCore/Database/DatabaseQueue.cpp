#include "Database/DatabaseQueue.hpp"

#include <stdexcept>

namespace lumeno {

DatabaseQueue::DatabaseQueue(const std::filesystem::path& file) : database_(file) {}

DatabaseQueue::Turn::Turn(DatabaseQueue& queue) : queue_(queue) {
    std::unique_lock lock(queue.mutex_);
    // Work that calls the queue again from inside its own turn would wait for itself forever.
    if (queue.holder_ == std::this_thread::get_id())
        throw std::logic_error("The database queue was entered again from inside its own work");
    const std::uint64_t ticket = queue.nextTicket_++;
    queue.turnEnded_.wait(lock, [&] { return queue.serving_ == ticket; });
    queue.holder_ = std::this_thread::get_id();
}

DatabaseQueue::Turn::~Turn() {
    {
        std::lock_guard lock(queue_.mutex_);
        queue_.holder_ = std::thread::id();
        ++queue_.serving_;
    }
    queue_.turnEnded_.notify_all();
}

}  // namespace lumeno
