#include "config/history.h"

#include "config/json_fields.h"
#include "config/record_file.h"
#include "config/unix_time.h"
#include "core/app_handle.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace quillon {

namespace {

using Loaded = records::Loaded<HistoryFile>;

Loaded load_file(const fs::path& path) {
    return records::load_or_defaults<HistoryFile>(path, history::from_file_text);
}

void save_file(const HistoryFile& history, const fs::path& path, records::FileState old_state) {
    // The history reports no failure: a folder that cannot be made shows up as a failed write.
    (void)records::create_parent(path);
    (void)records::replace(path, history::to_file_text(history), old_state);
}

// Keys already read in one object; a key twice fails the read.
Result<void> check_new_key(std::vector<std::string>& seen, const std::string& key,
                           json::Position where) {
    for (const auto& k : seen)
        if (k == key)
            return fail("duplicate key `" + key + "`" + json::at(where));
    seen.push_back(key);
    return ok();
}

// One entry, read member by member: the history can be large, and a tree of it would take
// several times the file's size.
Result<HistoryEntry> read_entry(json::Cursor& cursor) {
    if (cursor.next_char() != '{') {
        json::Value other;
        QTRY(cursor.read(other));
        return json::expect_object(other, "an object for a history entry").error();
    }
    json::Position start = cursor.position();
    QTRY(cursor.begin_object());
    HistoryEntry entry;
    bool has_id = false, has_text = false, has_duration = false, has_created = false;
    std::vector<std::string> seen;
    json::Member m;
    while (QTRY(cursor.next_member(m.key, m.key_where))) {
        QTRY(check_new_key(seen, m.key, m.key_where));
        QTRY(cursor.read(m.value));
        if (m.key == "id") {
            entry.id = QTRY(json::read_unsigned(m));
            has_id = true;
        } else if (m.key == "text") {
            if (m.value.kind != json::Value::Kind::String)
                return json::type_error(m.value, "a string", m.key);
            entry.text = std::move(m.value.text);
            has_text = true;
        } else if (m.key == "durationSecs") {
            entry.durationSecs = QTRY(json::read_number(m));
            has_duration = true;
        } else if (m.key == "createdAt") {
            entry.createdAt = QTRY(json::read_unsigned(m));
            has_created = true;
        }
    }
    json::Value object;
    object.where = start;
    for (auto [present, key] :
         {std::pair{has_id, "id"}, std::pair{has_text, "text"},
          std::pair{has_duration, "durationSecs"}, std::pair{has_created, "createdAt"}})
        if (!present)
            return json::missing_key(object, key);
    return entry;
}

} // namespace

std::string history::to_file_text(const HistoryFile& history) {
    if (history.entries.empty())
        return "{\n  \"entries\": []\n}";
    std::string out;
    std::size_t estimate = 32;
    for (const auto& e : history.entries)
        estimate += e.text.size() + 110;
    out.reserve(estimate);
    out += "{\n  \"entries\": [\n";
    for (std::size_t i = 0; i < history.entries.size(); ++i) {
        const HistoryEntry& e = history.entries[i];
        out += "    {\n      \"id\": ";
        json::append_unsigned(out, e.id);
        out += ",\n      \"text\": ";
        json::append_string(out, e.text);
        out += ",\n      \"durationSecs\": ";
        json::append_float(out, e.durationSecs);
        out += ",\n      \"createdAt\": ";
        json::append_unsigned(out, e.createdAt);
        out += i + 1 < history.entries.size() ? "\n    },\n" : "\n    }\n";
    }
    out += "  ]\n}";
    return out;
}

Result<HistoryFile> history::from_file_text(std::string_view text) {
    json::Cursor cursor(text);
    if (cursor.next_char() != '{') {
        json::Value other;
        QTRY(cursor.read(other));
        return json::expect_object(other, "an object with `entries`").error();
    }
    json::Position start = cursor.position();
    QTRY(cursor.begin_object());
    HistoryFile history;
    bool has_entries = false;
    std::vector<std::string> seen;
    json::Member m;
    while (QTRY(cursor.next_member(m.key, m.key_where))) {
        QTRY(check_new_key(seen, m.key, m.key_where));
        if (m.key != "entries" || cursor.next_char() != '[') {
            QTRY(cursor.read(m.value)); // skipped, or a wrong type for `entries`
            if (m.key == "entries")
                return json::type_error(m.value, "a list of entries", m.key);
            continue;
        }
        QTRY(cursor.begin_array());
        while (QTRY(cursor.next_item()))
            history.entries.push_back(QTRY(read_entry(cursor)));
        has_entries = true;
    }
    QTRY(cursor.finish());
    if (!has_entries) {
        json::Value object;
        object.where = start;
        return json::missing_key(object, "entries");
    }
    return history;
}

HistoryFile HistoryFile::load(const fs::path& path) {
    return load_file(path).record;
}

void HistoryFile::save(const fs::path& path) const {
    records::FileLock lock(path);
    save_file(*this, path, load_file(path).state);
}

void history::append(const fs::path& path, std::string_view text, double duration_secs) {
    append(path, text, duration_secs, std::chrono::system_clock::now());
}

void history::append(const fs::path& path, std::string_view text, double duration_secs,
                     std::chrono::system_clock::time_point now) {
    records::FileLock lock(path);
    Loaded loaded = load_file(path);
    std::uint64_t largest = 0;
    for (const auto& e : loaded.record.entries)
        largest = std::max(largest, e.id);
    loaded.record.entries.push_back(
        {largest + 1, std::string(text), duration_secs, records::unix_seconds(now)});
    save_file(loaded.record, path, loaded.state);
}

void history::prune(const fs::path& path, std::uint64_t max_age_secs) {
    prune(path, max_age_secs, std::chrono::system_clock::now());
}

void history::prune(const fs::path& path, std::uint64_t max_age_secs,
                    std::chrono::system_clock::time_point now) {
    if (max_age_secs == 0)
        return;
    std::uint64_t now_secs = records::unix_seconds(now);
    std::uint64_t cutoff = now_secs < max_age_secs ? 0 : now_secs - max_age_secs;
    records::FileLock lock(path);
    Loaded loaded = load_file(path);
    auto& entries = loaded.record.entries;
    auto removed =
        std::erase_if(entries, [&](const HistoryEntry& e) { return e.createdAt < cutoff; });
    if (removed > 0)
        save_file(loaded.record, path, loaded.state);
}

std::uint64_t history::retention_age_secs(std::string_view retention) {
    if (retention == "1d")
        return 86400;
    if (retention == "7d")
        return 604800;
    if (retention == "30d")
        return 2592000;
    return 0;
}

void history::delete_entry(const fs::path& path, std::uint64_t id) {
    records::FileLock lock(path);
    Loaded loaded = load_file(path);
    std::erase_if(loaded.record.entries, [&](const HistoryEntry& e) { return e.id == id; });
    save_file(loaded.record, path, loaded.state);
}

std::vector<HistoryEntry> history::newest_first(const fs::path& path) {
    auto entries = HistoryFile::load(path).entries;
    std::reverse(entries.begin(), entries.end());
    return entries;
}

fs::path history_path(const AppHandle* handle) {
    std::optional<fs::path> dir = handle ? handle->app_data_dir() : std::nullopt;
    return (dir ? *dir : fs::path(".")) / "history.json";
}

} // namespace quillon
