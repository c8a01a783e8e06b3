#include "config/settings.h"

#include "config/credential_store.h"
#include "config/json_fields.h"
#include "config/record_file.h"
#include "core/app_handle.h"
#include "log/logging.h"

#include <atomic>

namespace fs = std::filesystem;

namespace quillon {

namespace {

constexpr const char* kLogTarget = "quillon_lib::config::settings";

void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value)
        json::append_string(out, *value);
    else
        out += "null";
}

// A missing credential store is the normal state of some desktops: say so once, not at every
// recording start.
void warn_store_unreadable(const std::string& message, bool reachable) {
    static std::atomic<bool> told_unreachable{false};
    if (!reachable && told_unreachable.exchange(true))
        return;
    logging::logger(kLogTarget)
        ->warn("Could not read the sign-in token from the credential store: {}", message);
}

// The token as the credential store holds it; `known` is false when the store could not be
// asked, so that nothing is concluded from its silence.
struct StoredToken {
    std::optional<std::string> value;
    bool known = false;
};

StoredToken read_stored_token() {
    auto store = credential_store::current();
    auto token = store->read();
    if (token)
        return {std::move(token).value(), true};
    warn_store_unreadable(token.message(), store->reachable());
    return {};
}

// The file's record as it is written there, the token included only when the file holds one.
struct FileRecord {
    Result<AppSettings> settings;
    records::FileState state;
};

FileRecord read_file(const fs::path& path) {
    auto text = records::read_text(path);
    if (!text)
        return {std::move(text).error(), records::FileState::Unsound};
    if (!text->has_value())
        return {AppSettings::defaults(), records::FileState::Missing};
    auto parsed = settings::from_file_text(**text);
    if (!parsed)
        return {fail("Could not read " + path.filename().string() + ": " + parsed.message()),
                records::FileState::Unsound};
    return {std::move(parsed).value(), records::FileState::Sound};
}

FileRecord load_file(const fs::path& path) {
    FileRecord loaded = read_file(path);
    if (loaded.state == records::FileState::Sound && !loaded.settings->desktop_token)
        loaded.settings->desktop_token = read_stored_token().value;
    return loaded;
}

// Whether the file now at the path could be read back; decides if it is kept as a bad copy.
records::FileState check_file(const fs::path& path) {
    return read_file(path).state;
}

Result<void> store_token(const std::optional<std::string>& token) {
    auto store = credential_store::current();
    if (token) {
        if (auto written = store->write(*token); !written) {
            if (!store->reachable())
                return fail("No system keyring (Secret Service) is available, so the sign-in "
                            "token cannot be stored safely; the settings were not saved.");
            return fail("Could not store the sign-in token in the system keyring: " +
                        written.message());
        }
        return ok();
    }
    if (auto removed = store->remove(); !removed) {
        // Without a reachable store there is no entry anyone could read back either.
        if (!store->reachable())
            return ok();
        return fail("Could not remove the sign-in token from the system keyring: " +
                    removed.message());
    }
    return ok();
}

// `sync_token`: whether the store is made to hold the record's token (written, or removed when
// null) before the file is replaced.
Result<void> save_file(const AppSettings& settings, const fs::path& path,
                       records::FileState old_state, bool sync_token) {
    QTRY(records::create_parent(path));
    // Checked before the store is touched, so a save that cannot be written changes nothing.
    QTRY(records::check_replaceable(path));
    if (sync_token)
        QTRY(store_token(settings.desktop_token));
    return records::replace(path, settings::to_file_text(settings), old_state);
}

} // namespace

std::string settings::to_file_text(const AppSettings& s) {
    std::string out;
    out.reserve(512);
    out += "{\n  \"hotkey\": ";
    json::append_string(out, s.hotkey);
    out += ",\n  \"prompt_words\": ";
    if (s.prompt_words.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < s.prompt_words.size(); ++i) {
            out += "    ";
            json::append_string(out, s.prompt_words[i]);
            out += i + 1 < s.prompt_words.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += ",\n  \"audio_device\": ";
    append_optional(out, s.audio_device);
    out += ",\n  \"stt_engine\": ";
    json::append_string(out, s.stt_engine);
    out += ",\n  \"history_retention\": ";
    json::append_string(out, s.history_retention);
    // The token lives in the credential store only.
    out += ",\n  \"desktop_token\": null";
    out += ",\n  \"user_name\": ";
    append_optional(out, s.user_name);
    out += ",\n  \"user_phone\": ";
    append_optional(out, s.user_phone);
    out += ",\n  \"user_image\": ";
    append_optional(out, s.user_image);
    out += ",\n  \"post_process\": ";
    out += s.post_process ? "true" : "false";
    out += ",\n  \"translate_to\": ";
    append_optional(out, s.translate_to);
    out += "\n}";
    return out;
}

Result<AppSettings> settings::from_file_text(std::string_view text) {
    json::Value root = QTRY(json::parse(text));
    QTRY(json::expect_object(root, "an object of settings"));
    AppSettings s;
    bool has_hotkey = false;
    for (const auto& m : root.children) {
        const std::string& k = m.key;
        if (k == "hotkey") {
            s.hotkey = QTRY(json::read_string(m));
            has_hotkey = true;
        } else if (k == "prompt_words") {
            s.prompt_words = QTRY(json::read_string_list(m));
        } else if (k == "audio_device") {
            s.audio_device = QTRY(json::read_optional_string(m));
        } else if (k == "stt_engine") {
            s.stt_engine = QTRY(json::read_string(m));
        } else if (k == "history_retention") {
            s.history_retention = QTRY(json::read_string(m));
        } else if (k == "desktop_token") {
            s.desktop_token = QTRY(json::read_optional_string(m));
        } else if (k == "user_name") {
            s.user_name = QTRY(json::read_optional_string(m));
        } else if (k == "user_phone") {
            s.user_phone = QTRY(json::read_optional_string(m));
        } else if (k == "user_image") {
            s.user_image = QTRY(json::read_optional_string(m));
        } else if (k == "post_process") {
            s.post_process = QTRY(json::read_bool(m));
        } else if (k == "translate_to") {
            s.translate_to = QTRY(json::read_optional_string(m));
        }
        // Any other key is skipped, and gone at the next save.
    }
    if (!has_hotkey)
        return json::missing_key(root, "hotkey");
    return s;
}

Result<AppSettings> AppSettings::load_from_file(const fs::path& path) {
    return load_file(path).settings;
}

Result<void> AppSettings::save_to_file(const fs::path& path) const {
    records::FileLock lock(path);
    return save_file(*this, path, check_file(path), true);
}

namespace {

Result<void> update_record(const fs::path& path, const std::function<void(AppSettings&)>& change,
                           bool decides_sign_in) {
    records::FileLock lock(path);
    FileRecord loaded = read_file(path);
    AppSettings s = loaded.settings ? std::move(loaded.settings).value() : AppSettings::defaults();
    // The token's home is the credential store, whatever became of settings.json: a file that
    // is missing or unreadable falls back to the defaults, but never signs the user out.
    const bool token_in_file = s.desktop_token.has_value();
    StoredToken before;
    if (!token_in_file) {
        before = read_stored_token();
        s.desktop_token = before.value;
    }
    change(s);
    // The store changes only when the change set or removed the token, or when a token still in
    // the file moves to the store. A token that could not be read is unknown, not absent: the
    // record's "none" then says nothing, and only a token the change set, or a sign-out, may
    // touch the entry.
    bool sync_token = token_in_file;
    if (!sync_token)
        sync_token = before.known ? s.desktop_token != before.value
                                  : decides_sign_in || s.desktop_token.has_value();
    return save_file(s, path, loaded.state, sync_token);
}

} // namespace

Result<void> settings::update(const fs::path& path,
                              const std::function<void(AppSettings&)>& change) {
    return update_record(path, change, false);
}

Result<void> settings::update_account(const fs::path& path,
                                      const std::function<void(AppSettings&)>& change) {
    return update_record(path, change, true);
}

fs::path settings_path(const AppHandle* handle) {
    std::optional<fs::path> dir = handle ? handle->app_data_dir() : std::nullopt;
    return (dir ? *dir : fs::path(".")) / "settings.json";
}

} // namespace quillon
