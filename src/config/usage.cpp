/*
 * Keeps the usage counters in usage.json. Each finished dictation loads the file under its lock,
 * counting it as all zero when unreadable, then bumps the counters and replaces the file, logging
 * a failed write instead of returning it. Counters stop at their largest value instead of
 * wrapping. Today's count restarts when a dictation falls on a new UTC day, and as_of applies that
 * same reset for display without touching the file.
 */
#include "config/usage.h"

#include "config/json_fields.h"
#include "config/record_file.h"
#include "config/unix_time.h"
#include "core/app_handle.h"
#include "log/logging.h"

#include <limits>

namespace fs = std::filesystem;

namespace quillon {

namespace {

using Loaded = records::Loaded<UsageStats>;

// The loaded state travels with the record so that the later replace knows what was on disk when
// it was read.
Loaded load_file(const fs::path& path) {
    return records::load_or_defaults<UsageStats>(path, usage::from_file_text);
}

// A counter at its largest stays there rather than starting again from zero.
template <typename T>
T saturating_add(T value, T more) {
    // Unsigned addition wraps, so a sum below the old value means it overflowed: for a 32-bit
    // counter, 4294967295 + 1 wraps to 0, and the maximum is kept instead.
    T sum = value + more;
    return sum < value ? std::numeric_limits<T>::max() : sum;
}

void append_field(std::string& out, const char* key, std::uint64_t value, bool last) {
    out += "  \"";
    out += key;
    out += "\": ";
    json::append_unsigned(out, value);
    out += last ? "\n" : ",\n";
}

} // namespace

// One key per line in fixed order; only the last field leaves off the trailing comma.
std::string usage::to_file_text(const UsageStats& s) {
    std::string out = "{\n";
    append_field(out, "totalTranscriptions", s.totalTranscriptions, false);
    append_field(out, "todayTranscriptions", s.todayTranscriptions, false);
    append_field(out, "todayDay", s.todayDay, false);
    append_field(out, "totalCharacters", s.totalCharacters, false);
    append_field(out, "totalDurationSecs", s.totalDurationSecs, true);
    out += "}";
    return out;
}

Result<UsageStats> usage::from_file_text(std::string_view text) {
    json::Value root = QTRY(json::parse(text));
    QTRY(json::expect_object(root, "an object of usage counters"));
    UsageStats s;
    for (const auto& m : root.children) {
        // Unknown keys are skipped and absent ones stay 0; the two 32-bit counters are read with a
        // UINT32_MAX bound, so the cast below cannot truncate.
        if (m.key == "totalTranscriptions")
            s.totalTranscriptions =
                static_cast<std::uint32_t>(QTRY(json::read_unsigned(m, UINT32_MAX)));
        else if (m.key == "todayTranscriptions")
            s.todayTranscriptions =
                static_cast<std::uint32_t>(QTRY(json::read_unsigned(m, UINT32_MAX)));
        else if (m.key == "todayDay")
            s.todayDay = QTRY(json::read_unsigned(m));
        else if (m.key == "totalCharacters")
            s.totalCharacters = QTRY(json::read_unsigned(m));
        else if (m.key == "totalDurationSecs")
            s.totalDurationSecs = QTRY(json::read_unsigned(m));
    }
    return s;
}

UsageStats UsageStats::load_from_file(const fs::path& path) {
    return load_file(path).record;
}

void usage::record_to_file(const fs::path& path, std::uint64_t characters,
                           std::uint64_t duration_secs) {
    record_to_file(path, characters, duration_secs, std::chrono::system_clock::now());
}

void usage::record_to_file(const fs::path& path, std::uint64_t characters,
                           std::uint64_t duration_secs, std::chrono::system_clock::time_point now) {
    // Held from load to replace, so two dictations finishing together cannot both read the same
    // counts and lose one.
    records::FileLock lock(path);
    Loaded loaded = load_file(path);
    UsageStats& s = loaded.record;
    std::uint64_t today = day_number(now);
    // Same day adds one; another day starts over at 1. For example, todayDay 19999 with now on day
    // 20000 gives todayDay 20000 and today's count 1.
    if (s.todayDay == today) {
        s.todayTranscriptions = saturating_add(s.todayTranscriptions, 1u);
    } else {
        s.todayDay = today;
        s.todayTranscriptions = 1;
    }
    s.totalTranscriptions = saturating_add(s.totalTranscriptions, 1u);
    s.totalCharacters = saturating_add(s.totalCharacters, characters);
    s.totalDurationSecs = saturating_add(s.totalDurationSecs, duration_secs);
    // Usage reports no failure to its callers: a folder that cannot be made shows up as a
    // failed write, and the log says why the dictation was not counted.
    (void)records::create_parent(path);
    if (auto saved = records::replace(path, to_file_text(s), loaded.state); !saved)
        logging::logger("quillon_lib::config::usage")->warn("{}", saved.message());
}

UsageStats usage::as_of(UsageStats stats, std::chrono::system_clock::time_point now) {
    std::uint64_t today = day_number(now);
    if (stats.todayDay != today) {
        stats.todayDay = today;
        stats.todayTranscriptions = 0;
    }
    return stats;
}

std::uint64_t usage::character_count(std::string_view text) {
    std::uint64_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::uint64_t usage::day_number(std::chrono::system_clock::time_point now) {
    return records::day_number(now);
}

fs::path usage_path(const AppHandle* handle) {
    std::optional<fs::path> dir = handle ? handle->app_data_dir() : std::nullopt;
    return (dir ? *dir : fs::path(".")) / "usage.json";
}

} // namespace quillon
