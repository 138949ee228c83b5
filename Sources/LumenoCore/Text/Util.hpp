#pragma once

// Identifiers, digests and dates as every stored record writes them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno {

// A random (version 4) UUID. Written as 36 characters with upper-case hexadecimal digits and
// read in either case.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static UUID random();
    static std::optional<UUID> parse(std::string_view text);
    std::string string() const;

    bool operator==(const UUID&) const = default;
    auto operator<=>(const UUID&) const = default;
};

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// A point in time: seconds since 1970 with the fraction kept.
using Date = double;
Date now();

// Durations are measured on CLOCK_BOOTTIME, which keeps running while the machine sleeps.
double monotonicSeconds();

}  // namespace lumeno

template <>
struct std::hash<lumeno::UUID> {
    std::size_t operator()(const lumeno::UUID& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
