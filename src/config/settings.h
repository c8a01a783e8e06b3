#pragma once

// settings.json: the user's choices and the signed-in account. Not held in memory: every user
// loads the file, every change loads, changes and saves the whole record.

#include "util/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class AppHandle;

namespace settings {
// No default binding of GNOME, KDE Plasma, Xfce, Openbox or i3 uses it, nor a common
// application shortcut. Ctrl+Shift+V would not do: it is the terminals' paste and the browsers'
// "paste as plain text", and a global grab takes it from them for as long as Quillon runs.
inline constexpr const char* default_hotkey = "Ctrl+Alt+Space";
inline constexpr const char* default_stt_engine = "doubao";
inline constexpr const char* default_history_retention = "7d";
} // namespace settings

struct AppSettings;

namespace settings {
// The exact text of settings.json for a record; the token is always written as null.
std::string to_file_text(const AppSettings& settings);
// Reads the text of settings.json by the strict rules; a token in the text is kept as read.
// Does not consult the credential store.
Result<AppSettings> from_file_text(std::string_view text);
// One load-change-save cycle under the file's lock, so that concurrent changes of different
// threads do not undo each other: loads the file (the defaults when the load fails), applies
// `change` and saves. Gives the save's result. The record that `change` sees carries the stored
// token also when the file fell back to the defaults; the stored token is written or removed
// only when `change` set or removed it. When the stored token could not be read (the record
// then shows none), the store is left alone unless `change` set a token: a failed read must
// never sign the user out.
Result<void> update(const std::filesystem::path& path,
                    const std::function<void(AppSettings&)>& change);
// The same for a change that decides the sign-in (signing out): the store is made to hold the
// record's token after `change`, written or removed, also when the stored token could not be
// read. A removal that the store refuses fails the save, so a sign-out never passes for done.
Result<void> update_account(const std::filesystem::path& path,
                            const std::function<void(AppSettings&)>& change);
} // namespace settings

struct AppSettings {
    std::string hotkey = settings::default_hotkey;
    std::vector<std::string> prompt_words;
    std::optional<std::string> audio_device;
    std::string stt_engine = settings::default_stt_engine;
    std::string history_retention = settings::default_history_retention;
    // Kept in the system's credential store; settings.json holds null under this key.
    std::optional<std::string> desktop_token;
    std::optional<std::string> user_name;
    std::optional<std::string> user_phone;
    std::optional<std::string> user_image;
    bool post_process = false;
    std::optional<std::string> translate_to;

    // `default` is a keyword in C++.
    static AppSettings defaults() { return {}; }
    // A missing file gives the defaults. The token comes from the credential store unless the
    // file still holds one (which the next save moves into the store). When the store cannot be
    // asked the record has no token; the load itself does not fail for that.
    static Result<AppSettings> load_from_file(const std::filesystem::path& path);
    // Puts the token into the credential store (or removes it there when null), then replaces
    // the file. A token that the store cannot take fails the save and nothing is written.
    Result<void> save_to_file(const std::filesystem::path& path) const;

    bool operator==(const AppSettings&) const = default;
};

// The application data directory joined with "settings.json"; "." when there is no directory.
std::filesystem::path settings_path(const AppHandle* handle);

} // namespace quillon
