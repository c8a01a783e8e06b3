#pragma once

// history.json: one entry per finished dictation, oldest first. Not held in memory: each
// operation loads the file and, where it changes something, writes the whole file back. The
// history never reports a failure: an unreadable file counts as empty, a failed write is dropped.

#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class AppHandle;

struct HistoryEntry {
    std::uint64_t id = 0;
    std::string text;
    double durationSecs = 0;     // always a whole number of seconds
    std::uint64_t createdAt = 0; // Unix seconds

    bool operator==(const HistoryEntry&) const = default;
};

struct HistoryFile {
    std::vector<HistoryEntry> entries; // in the order appended

    // The empty history when the file is missing, unreadable or invalid.
    static HistoryFile load(const std::filesystem::path& path);
    // Replaces the file (creating its folder); failures are dropped.
    void save(const std::filesystem::path& path) const;

    bool operator==(const HistoryFile&) const = default;
};

namespace history {

// The exact text of history.json for a record, and its strict reading.
std::string to_file_text(const HistoryFile& history);
Result<HistoryFile> from_file_text(std::string_view text);
// When `text` (valid UTF-8, as the file reader gives it) is exactly what `to_file_text` writes
// for the record it reads as, the largest id in it, 0 when it has no entry; otherwise nullopt,
// also for the rare written files the quick reading leaves to the full one (20-digit numbers).
std::optional<std::uint64_t> written_layout_largest_id(std::string_view text);

// Adds an entry with the next free id (largest id plus 1, or 1) stamped with the current time.
// When the largest id is already the highest there can be (2^64 - 1), nothing is added: the file
// stays as it is and the log warns.
void append(const std::filesystem::path& path, std::string_view text, double duration_secs);
void append(const std::filesystem::path& path, std::string_view text, double duration_secs,
            std::chrono::system_clock::time_point now);

// Removes the entries older than `max_age_secs` (0 keeps everything and touches nothing); the
// file is written only when something was removed.
void prune(const std::filesystem::path& path, std::uint64_t max_age_secs);
void prune(const std::filesystem::path& path, std::uint64_t max_age_secs,
           std::chrono::system_clock::time_point now);

// The age that a retention setting stands for: "1d", "7d", "30d"; any other text 0.
std::uint64_t retention_age_secs(std::string_view retention);

// Removes every entry with this id and writes the file back, also when none had it. (`delete`
// is a keyword in C++.)
void delete_entry(const std::filesystem::path& path, std::uint64_t id);

// The entries, most recently appended first: what the History page lists.
std::vector<HistoryEntry> newest_first(const std::filesystem::path& path);

} // namespace history

// The application data directory joined with "history.json"; "." when there is no directory.
std::filesystem::path history_path(const AppHandle* handle);

} // namespace quillon
