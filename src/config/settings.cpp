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

struct Loaded {
    Result<AppSettings> settings;
    records::FileState state;
};

Loaded load_file(const fs::path& path) {
    auto text = records::read_text(path);
    if (!text)
        return {std::move(text).error(), records::FileState::Unsound};
    if (!text->has_value())
        return {AppSettings::defaults(), records::FileState::Missing};
    auto parsed = settings::from_file_text(**text);
    if (!parsed)
        return {fail("Could not read " + path.filename().string() + ": " + parsed.message()),
                records::FileState::Unsound};
    AppSettings result = std::move(parsed).value();
    if (!result.desktop_token) {
        auto store = credential_store::current();
        auto token = store->read();
        if (token)
            result.desktop_token = std::move(token).value();
        else
            warn_store_unreadable(token.message(), store->reachable());
    }
    return {std::move(result), records::FileState::Sound};
}

// Whether the file now at the path could be read back; decides if it is kept as a bad copy.
records::FileState check_file(const fs::path& path) {
    auto text = records::read_text(path);
    if (!text)
        return records::FileState::Unsound;
    if (!text->has_value())
        return records::FileState::Missing;
    return settings::from_file_text(**text) ? records::FileState::Sound
                                            : records::FileState::Unsound;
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

Result<void> save_file(const AppSettings& settings, const fs::path& path,
                       records::FileState old_state) {
    QTRY(records::create_parent(path));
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
    return save_file(*this, path, check_file(path));
}

Result<void> settings::update(const fs::path& path,
                              const std::function<void(AppSettings&)>& change) {
    records::FileLock lock(path);
    Loaded loaded = load_file(path);
    AppSettings s = loaded.settings ? std::move(loaded.settings).value() : AppSettings::defaults();
    change(s);
    return save_file(s, path, loaded.state);
}

fs::path settings_path(const AppHandle* handle) {
    std::optional<fs::path> dir = handle ? handle->app_data_dir() : std::nullopt;
    return (dir ? *dir : fs::path(".")) / "settings.json";
}

} // namespace quillon
