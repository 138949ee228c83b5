#pragma once

// One Quibo per database. The session's socket keeps a second start of the same session away,
// but not a start that could not reach it (another display of the same user, a runtime folder
// that failed it): the lock makes sure that such a start never opens the database the running
// Quibo works on. It is an exclusive lock on a file beside the database, taken before the store
// opens and held until the process ends; the system lets go of it however the process ends, so a
// crash leaves nothing to clean up.
//
// How the program uses it, before the store opens:
//     DatabaseLock lock(databaseFile);  // throws DatabaseLockError; the database is not touched

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quibo {

class DatabaseLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DatabaseLock {
public:
    // Creates the database's folder and the lock file when missing. Throws DatabaseLockError
    // when another process holds the lock, or when it cannot be taken, saying why.
    explicit DatabaseLock(const std::filesystem::path& databaseFile);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // lumeno.sqlite's lock: lumeno.lock beside it.
    static std::filesystem::path lockFile(const std::filesystem::path& databaseFile);

private:
    int descriptor_ = -1;
};

}  // namespace quibo
