#pragma once

// What tells one version of a file from another without reading it: the device and inode (a file
// replaced by a rename is another file), the size, and the modification and change times to the
// nanosecond. The kernel stamps those times from a clock that moves in ticks of a few
// milliseconds, so two writes within one tick that keep the size and the inode look alike: a
// reader that must see every change treats a file changed that recently as possibly changed again
// (`settledBefore`).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quibo {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;  // since 1970
    std::int64_t changedNanoseconds = 0;

    // Follows links; none when the file cannot be looked at (it is missing, for one).
    static std::optional<FileIdentity> of(const std::filesystem::path& file);
    static std::optional<FileIdentity> ofDescriptor(int descriptor);

    // Nanoseconds since 1970 on the clock the kernel stamps files from.
    static std::int64_t now();

    // The file was last written more than `margin` before `moment`, so any write after `moment`
    // stamps a modification time unlike this one. (Every write moves that time; the change time
    // moves with a change of owner or mode as well, so it is part of the identity, not of this.)
    bool settledBefore(std::int64_t moment, std::int64_t margin) const;

    bool operator==(const FileIdentity&) const = default;
};

}  // namespace quibo
