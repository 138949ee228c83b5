#include "App/DatabaseLock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace quibo {

namespace fs = std::filesystem;

fs::path DatabaseLock::lockFile(const fs::path& databaseFile) {
    fs::path lock = databaseFile;
    return lock.replace_extension(".lock");
}

DatabaseLock::DatabaseLock(const fs::path& databaseFile) {
    const fs::path lock = lockFile(databaseFile);
    std::error_code error;
    if (lock.has_parent_path()) fs::create_directories(lock.parent_path(), error);
    if (error)
        throw DatabaseLockError("Quibo cannot make the folder " + lock.parent_path().string() + ": " + error.message() +
                                ".");
    // Never passed to the programs Quibo starts: one that outlived Quibo would hold the lock.
    descriptor_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0)
        throw DatabaseLockError("Quibo cannot open " + lock.string() + ": " + std::strerror(errno) + ".");
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        if (code == EWOULDBLOCK)
            throw DatabaseLockError("Another Quibo is already running on this database (" + databaseFile.string() +
                                    "). Quit it before you start Quibo again.");
        throw DatabaseLockError("Quibo cannot lock " + lock.string() + ": " + std::strerror(code) + ".");
    }
}

DatabaseLock::~DatabaseLock() {
    // The lock file stays: removing it would let a start that opened it just before lock a file
    // nobody else can find.
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace quibo
