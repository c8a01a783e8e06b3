#pragma once

// settings.json: the user's choices and the signed-in account. Not held in memory: every user
// loads the file, every change loads, changes and saves the whole record.

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class AppHandle;

namespace settings {
inline constexpr const char* default_hotkey = "Ctrl+Shift+KeyV";
inline constexpr const char* default_stt_engine = "doubao";
inline constexpr const char* default_history_retention = "7d";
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
    static Result<AppSettings> load_from_file(const std::filesystem::path& path);
    Result<void> save_to_file(const std::filesystem::path& path) const;

    bool operator==(const AppSettings&) const = default;
};

// The application data directory joined with "settings.json"; "." when there is no directory.
std::filesystem::path settings_path(const AppHandle* handle);

} // namespace quillon
