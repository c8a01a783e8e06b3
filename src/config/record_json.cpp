/*
 * Converts settings, history entries and usage counters into nlohmann ordered_json objects whose
 * keys come out in the order they are assigned. Optional text fields become JSON null when unset.
 * A history list becomes an array of entry objects built one by one.
 */
#include "config/record_json.h"

namespace quillon {

namespace {
// An unset optional gives null rather than leaving the key out, so every key appears in the
// written object.
nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
} // namespace

nlohmann::ordered_json to_json(const AppSettings& s) {
    // ordered_json keeps insertion order, so the order of these assignments is the key order of
    // the output.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["hotkey"] = s.hotkey;
    out["prompt_words"] = s.prompt_words;
    out["audio_device"] = optional_text(s.audio_device);
    out["stt_engine"] = s.stt_engine;
    out["history_retention"] = s.history_retention;
    out["desktop_token"] = optional_text(s.desktop_token);
    out["user_name"] = optional_text(s.user_name);
    out["user_phone"] = optional_text(s.user_phone);
    out["user_image"] = optional_text(s.user_image);
    out["post_process"] = s.post_process;
    out["translate_to"] = optional_text(s.translate_to);
    return out;
}

nlohmann::ordered_json to_json(const HistoryEntry& e) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = e.id;
    out["text"] = e.text;
    out["durationSecs"] = e.durationSecs;
    out["createdAt"] = e.createdAt;
    return out;
}

nlohmann::ordered_json to_json(const std::vector<HistoryEntry>& entries) {
    // Each entry goes through the single-entry overload, and an empty vector gives an empty array.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : entries)
        out.push_back(to_json(e));
    return out;
}

nlohmann::ordered_json to_json(const UsageStats& s) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["totalTranscriptions"] = s.totalTranscriptions;
    out["todayTranscriptions"] = s.todayTranscriptions;
    out["todayDay"] = s.todayDay;
    out["totalCharacters"] = s.totalCharacters;
    out["totalDurationSecs"] = s.totalDurationSecs;
    return out;
}

} // namespace quillon
