#pragma once

#include <chrono>
#include <cstdint>

namespace quillon::records {

// Whole Unix seconds, truncated; 0 for a clock that reads a time before 1970.
inline std::uint64_t unix_seconds(std::chrono::system_clock::time_point when) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Days begin at midnight UTC: Unix seconds divided by 86400, rounded down.
inline std::uint64_t day_number(std::chrono::system_clock::time_point when) {
    return unix_seconds(when) / 86400;
}

} // namespace quillon::records
