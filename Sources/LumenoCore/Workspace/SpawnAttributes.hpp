#pragma once

// The start-up attributes of every program this library runs (the analysis helper, a runtime
// asked for its version): the child begins with no signal blocked and every signal at its
// default action, whatever the thread that starts it has blocked or ignored.

#include <spawn.h>

namespace lumeno {

class SpawnAttributes {
public:
    SpawnAttributes();
    ~SpawnAttributes();
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace lumeno
