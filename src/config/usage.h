#pragma once

// usage.json: the figures of the Home page. Not held in memory, never reports a failure: a file
// that cannot be read counts as all zero, a failed write is dropped.

#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillon {

class AppHandle;

struct UsageStats {
    std::uint32_t totalTranscriptions = 0;
    std::uint32_t todayTranscriptions = 0; // on the day `todayDay`
    std::uint64_t todayDay = 0;            // Unix seconds / 86400 of the last counted dictation
    std::uint64_t totalCharacters = 0;     // Unicode code points
    std::uint64_t totalDurationSecs = 0;

    static UsageStats load_from_file(const std::filesystem::path& path);

    bool operator==(const UsageStats&) const = default;
};

namespace usage {

std::string to_file_text(const UsageStats& stats);
Result<UsageStats> from_file_text(std::string_view text);

// Counts one finished dictation: its transcript length in code points and its duration in
// whole seconds.
void record_to_file(const std::filesystem::path& path, std::uint64_t characters,
                    std::uint64_t duration_secs);
void record_to_file(const std::filesystem::path& path, std::uint64_t characters,
                    std::uint64_t duration_secs, std::chrono::system_clock::time_point now);

// The figures as of `now`: when the last counted dictation was on another day, today's count is
// 0 and `todayDay` is today (what the Home page shows; the file itself is left as it is).
UsageStats as_of(UsageStats stats, std::chrono::system_clock::time_point now);

// The length of a UTF-8 text in Unicode code points (what `totalCharacters` counts).
std::uint64_t character_count(std::string_view text);

// Today's day number: Unix seconds divided by 86400 (0 before 1970).
std::uint64_t day_number(std::chrono::system_clock::time_point now);

} // namespace usage

// The application data directory joined with "usage.json"; "." when there is no directory.
std::filesystem::path usage_path(const AppHandle* handle);

} // namespace quillon
