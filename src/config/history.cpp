#include "config/history.h"

#include "config/json_fields.h"
#include "config/record_file.h"
#include "config/unix_time.h"
#include "core/app_handle.h"
#include "log/logging.h"

#include <algorithm>
#include <limits>

namespace fs = std::filesystem;

namespace quillon {

namespace {

using Loaded = records::Loaded<HistoryFile>;

Loaded load_file(const fs::path& path) {
    return records::load_or_defaults<HistoryFile>(path, history::from_file_text);
}

void save_pieces(std::initializer_list<std::string_view> pieces, const fs::path& path,
                 records::FileState old_state) {
    // The history reports no failure to its callers: a folder that cannot be made shows up as a
    // failed write, and the log says why the entry was not kept.
    (void)records::create_parent(path);
    if (auto saved = records::replace(path, pieces, old_state); !saved)
        logging::logger("quillon_lib::config::history")->warn("{}", saved.message());
}

// The id of a new entry after `largest`; none when `largest` is already the highest id there
// can be. Wrapping round to 0 would give a new entry an id that may be taken, and deleting that
// id would then remove both entries; the file is left as it is and the log says why.
std::optional<std::uint64_t> next_id(std::uint64_t largest, const fs::path& path) {
    if (largest < std::numeric_limits<std::uint64_t>::max())
        return largest + 1;
    logging::logger("quillon_lib::config::history")
        ->warn("The dictation was not added to {}: its largest id is already {}, the highest id "
               "there can be; the file is left as it is",
               path.string(), largest);
    return std::nullopt;
}

void save_file(const HistoryFile& history, const fs::path& path, records::FileState old_state) {
    std::string text = history::to_file_text(history);
    save_pieces({text}, path, old_state);
}

// Keys already read in one object; a key twice fails the read. The keys a reader knows are
// marked in a bit set, any other key is kept by name.
class SeenKeys {
public:
    void clear() {
        m_known = 0;
        m_other.clear();
    }
    // `known` is the bit of one of the record's keys, 0 for any other key.
    Result<void> add(unsigned known, std::string_view key, json::Position where) {
        if (known != 0) {
            if (m_known & known)
                return duplicate(key, where);
            m_known |= known;
            return ok();
        }
        for (const auto& k : m_other)
            if (k == key)
                return duplicate(key, where);
        m_other.emplace_back(key);
        return ok();
    }
    unsigned known() const { return m_known; }

private:
    static Error duplicate(std::string_view key, json::Position where) {
        return fail("duplicate key `" + std::string(key) + "`" + json::at(where));
    }
    unsigned m_known = 0;
    std::vector<std::string> m_other;
};

constexpr unsigned kId = 1, kText = 2, kDuration = 4, kCreated = 8;

unsigned entry_key(std::string_view key) {
    using namespace std::string_view_literals;
    switch (key.size()) {
    case 2:
        return key == "id"sv ? kId : 0;
    case 4:
        return key == "text"sv ? kText : 0;
    case 9:
        return key == "createdAt"sv ? kCreated : 0;
    case 12:
        return key == "durationSecs"sv ? kDuration : 0;
    default:
        return 0;
    }
}

std::string_view entry_key_name(unsigned key) {
    switch (key) {
    case kId:
        return "id";
    case kText:
        return "text";
    case kDuration:
        return "durationSecs";
    case kCreated:
        return "createdAt";
    default:
        return "";
    }
}

constexpr std::string_view kEmptyFile = "{\n  \"entries\": []\n}";
constexpr std::string_view kOpening = "{\n  \"entries\": [\n";
constexpr std::string_view kClosing = "  ]\n}";
constexpr std::string_view kLastClosing = "\n  ]\n}"; // after the last entry

// One entry in the written layout, from the indent of its opening brace to its closing brace.
void append_entry(std::string& out, const HistoryEntry& e) {
    out += "    {\n      \"id\": ";
    json::append_unsigned(out, e.id);
    out += ",\n      \"text\": ";
    json::append_string(out, e.text);
    out += ",\n      \"durationSecs\": ";
    json::append_float(out, e.durationSecs);
    out += ",\n      \"createdAt\": ";
    json::append_unsigned(out, e.createdAt);
    out += "\n    }";
}

// An entry exactly as `to_file_text` writes it, read without the general reader's bookkeeping:
// nearly every history file was written by this program. Anything else gives false, and the
// entry is read again from its start by `read_entry`.
bool take_written_entry(json::Cursor& cursor, HistoryEntry& entry) {
    using Exact = json::Cursor::Exact;
    static constexpr Exact kId{"{\n      \"id\": "};
    static constexpr Exact kText{",\n      \"text\": "};
    static constexpr Exact kDuration{",\n      \"durationSecs\": "};
    static constexpr Exact kCreated{",\n      \"createdAt\": "};
    static constexpr Exact kClose{"\n    }"};
    return cursor.take(kId) && cursor.take_unsigned(entry.id) && cursor.take(kText) &&
           cursor.take_string(entry.text) && cursor.take(kDuration) &&
           cursor.take_number(entry.durationSecs) && cursor.take(kCreated) &&
           cursor.take_unsigned(entry.createdAt) && cursor.take(kClose);
}

// What reading the entries reuses from one entry to the next.
struct EntryScratch {
    SeenKeys seen;
    json::Value value;
};

// One entry, read member by member into `entry`: the history can be large, and a tree of it
// would take several times the file's size.
Result<void> read_entry(json::Cursor& cursor, EntryScratch& scratch, HistoryEntry& entry) {
    if (cursor.next_char() != '{') {
        json::Value other;
        QTRY(cursor.read(other));
        return json::expect_object(other, "an object for a history entry");
    }
    json::Position start = cursor.position();
    QTRY(cursor.begin_object());
    SeenKeys& seen = scratch.seen;
    seen.clear();
    json::Value& value = scratch.value;
    std::string_view name;
    json::Position where;
    while (QTRY(cursor.next_member(name, where))) {
        unsigned key = entry_key(name);
        QTRY(seen.add(key, name, where));
        if (key == kText && cursor.next_char() == '"') {
            QTRY(cursor.read_string(entry.text));
            continue;
        }
        // The key's text is gone once the cursor reads on; the messages need it.
        std::string_view key_name = entry_key_name(key);
        QTRY(cursor.read(value));
        switch (key) {
        case kId:
            entry.id = QTRY(json::read_unsigned(value, key_name));
            break;
        case kText:
            return json::type_error(value, "a string", key_name);
        case kDuration:
            entry.durationSecs = QTRY(json::read_number(value, key_name));
            break;
        case kCreated:
            entry.createdAt = QTRY(json::read_unsigned(value, key_name));
            break;
        default:
            break; // skipped, and gone at the next save
        }
    }
    constexpr unsigned kAll = kId | kText | kDuration | kCreated;
    if ((seen.known() & kAll) != kAll) {
        json::Value object;
        object.where = start;
        for (auto [bit, key] :
             {std::pair{kId, "id"}, std::pair{kText, "text"}, std::pair{kDuration, "durationSecs"},
              std::pair{kCreated, "createdAt"}})
            if (!(seen.known() & bit))
                return json::missing_key(object, key);
    }
    return ok();
}

} // namespace

std::string history::to_file_text(const HistoryFile& history) {
    if (history.entries.empty())
        return std::string(kEmptyFile);
    std::string out;
    std::size_t estimate = 32;
    for (const auto& e : history.entries)
        estimate += e.text.size() + 110;
    out.reserve(estimate);
    out += kOpening;
    for (std::size_t i = 0; i < history.entries.size(); ++i) {
        append_entry(out, history.entries[i]);
        out += i + 1 < history.entries.size() ? ",\n" : "\n";
    }
    out += kClosing;
    return out;
}

std::optional<std::uint64_t> history::written_layout_largest_id(std::string_view text) {
    if (text == kEmptyFile)
        return 0;
    if (!text.starts_with(kOpening) || !text.ends_with(kClosing))
        return std::nullopt;
    // The entries are read by the reader's own rules and each one written again beside the
    // bytes it came from: only a file whose every byte is what the writer would put there
    // passes, so appending to its bytes gives exactly what writing the whole record gives.
    json::Cursor cursor(text);
    if (!cursor.begin_object())
        return std::nullopt;
    std::string_view name;
    json::Position where;
    auto member = cursor.next_member(name, where);
    if (!member || !*member || name != "entries" || !cursor.begin_array())
        return std::nullopt;
    HistoryEntry entry;
    std::string expected;
    std::size_t at = kOpening.size();
    std::uint64_t largest = 0;
    for (;;) {
        auto item = cursor.next_item();
        if (!item)
            return std::nullopt;
        if (!*item)
            break;
        if (!take_written_entry(cursor, entry))
            return std::nullopt;
        largest = std::max(largest, entry.id);
        expected.clear();
        append_entry(expected, entry);
        if (text.substr(at, expected.size()) != expected)
            return std::nullopt;
        at += expected.size();
        // Another entry follows, or the closing of the list.
        std::string_view after = text.substr(at);
        if (after.starts_with(",\n"))
            at += 2;
        else if (after == kLastClosing)
            at = text.size();
        else
            return std::nullopt;
    }
    auto more = cursor.next_member(name, where);
    if (!more || *more || !cursor.finish() || at != text.size())
        return std::nullopt;
    return largest;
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
    SeenKeys seen;
    json::Value value;
    EntryScratch scratch;
    std::string_view name;
    json::Position where;
    while (QTRY(cursor.next_member(name, where))) {
        constexpr unsigned kEntries = 1;
        bool is_entries = name == "entries";
        QTRY(seen.add(is_entries ? kEntries : 0, name, where));
        if (!is_entries || cursor.next_char() != '[') {
            QTRY(cursor.read(value)); // skipped, or a wrong type for `entries`
            if (is_entries)
                return json::type_error(value, "a list of entries", "entries");
            continue;
        }
        QTRY(cursor.begin_array());
        // About 180 bytes an entry in the written layout: one allocation instead of twenty.
        history.entries.reserve(text.size() / 160);
        while (QTRY(cursor.next_item())) {
            HistoryEntry& entry = history.entries.emplace_back();
            json::Cursor::Mark start = cursor.mark();
            if (take_written_entry(cursor, entry))
                continue;
            cursor.rewind(start);
            entry = HistoryEntry{};
            QTRY(read_entry(cursor, scratch, entry));
        }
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
    // The file is read once: a file in the written layout gets the new entry added to its own
    // bytes (no record is built and nothing old is written again); any other goes the whole way.
    auto read = records::read_text(path);
    HistoryEntry added{0, std::string(text), duration_secs, records::unix_seconds(now)};
    if (read && read->has_value()) {
        const std::string& old_text = **read;
        if (auto largest = written_layout_largest_id(old_text)) {
            auto id = next_id(*largest, path);
            if (!id)
                return;
            added.id = *id;
            if (old_text == kEmptyFile) {
                HistoryFile one;
                one.entries.push_back(std::move(added));
                save_file(one, path, records::FileState::Sound);
                return;
            }
            // The old text up to its last entry, then the new entry and the closing.
            std::string tail = ",\n";
            append_entry(tail, added);
            tail += kLastClosing;
            std::string_view kept =
                std::string_view(old_text).substr(0, old_text.size() - kLastClosing.size());
            save_pieces({kept, tail}, path, records::FileState::Sound);
            return;
        }
    }
    Loaded loaded{{}, !read ? records::FileState::Unsound : records::FileState::Missing};
    if (read && read->has_value()) {
        if (auto parsed = from_file_text(**read)) {
            loaded = {std::move(parsed).value(), records::FileState::Sound};
        } else {
            loaded.state = records::FileState::Unsound;
        }
    }
    std::uint64_t largest = 0;
    for (const auto& e : loaded.record.entries)
        largest = std::max(largest, e.id);
    auto id = next_id(largest, path);
    if (!id)
        return;
    added.id = *id;
    loaded.record.entries.push_back(std::move(added));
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
