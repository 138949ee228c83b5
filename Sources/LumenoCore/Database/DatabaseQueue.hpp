#pragma once

// The serial database queue: one connection, and one piece of work on it at a time, in the order
// the callers arrived. Any thread may call it; each caller waits for its turn and then runs its
// work on its own thread. A write is one transaction, so a reader never sees half of it and a
// check followed by an insert inside one write cannot race another write.

#include "Database/Database.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <type_traits>

namespace lumeno {

class DatabaseQueue {
public:
    // Opens the file (see Database) with foreign-key enforcement on.
    explicit DatabaseQueue(const std::filesystem::path& file);
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Work that only reads: a statement that would change the database is refused.
    template <typename Work>
    auto read(Work&& work) -> std::invoke_result_t<Work, Database&> {
        Turn turn(*this);
        struct ReadOnly {
            Database& database;
            explicit ReadOnly(Database& d) : database(d) { database.setReadOnly(true); }
            ~ReadOnly() { database.setReadOnly(false); }
        } readOnly(database_);
        return work(database_);
    }

    // Work that writes, inside one transaction (see Database::inTransaction).
    template <typename Work>
    auto write(Work&& work) -> std::invoke_result_t<Work, Database&> {
        Turn turn(*this);
        return database_.inTransaction(std::forward<Work>(work));
    }

    // Exclusive access with no transaction around it, for work that manages its own, such as
    // the migrator, which must change connection settings outside any transaction.
    template <typename Work>
    auto writeWithoutTransaction(Work&& work) -> std::invoke_result_t<Work, Database&> {
        Turn turn(*this);
        return work(database_);
    }

private:
    // A ticket lock: turns are served in the order they were asked for, which a plain mutex
    // does not promise.
    class Turn {
    public:
        explicit Turn(DatabaseQueue& queue);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        DatabaseQueue& queue_;
    };

    std::mutex mutex_;
    std::condition_variable turnEnded_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    std::thread::id holder_;
    Database database_;
};

}  // namespace lumeno
