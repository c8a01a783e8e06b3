/*
 * Builds the key-name table from the same X-macro list as the Code enum, so a name's index equals
 * its enumerator's value, and resolves names to codes in both directions.
 */
#include "system/hotkey_keys.h"

#include <array>

namespace quillon::hotkey {

namespace {

constexpr std::array kNames = {
#define QUILLON_HOTKEY_NAME(name) std::string_view(#name),
    QUILLON_HOTKEY_KEYS(QUILLON_HOTKEY_NAME)
#undef QUILLON_HOTKEY_NAME
};

constexpr std::array kAliases = {
    KeyAlias{"OSLeft", Code::MetaLeft},
    KeyAlias{"OSRight", Code::MetaRight},
    KeyAlias{"VolumeDown", Code::AudioVolumeDown},
    KeyAlias{"VolumeMute", Code::AudioVolumeMute},
    KeyAlias{"VolumeUp", Code::AudioVolumeUp},
    KeyAlias{"LaunchMediaPlayer", Code::MediaSelect},
};

} // namespace

std::span<const std::string_view> key_names() {
    return kNames;
}
std::span<const KeyAlias> key_aliases() {
    return kAliases;
}

std::string_view key_name(Code code) {
    // at() throws std::out_of_range for a value outside the table instead of reading past it.
    return kNames.at(static_cast<std::size_t>(code));
}

std::optional<Code> find_key(std::string_view name) {
    // A linear scan over some two hundred short names; parsing happens once per change.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name)
            return static_cast<Code>(i);
    // Table names are tried before aliases, so an alias only counts for a name the table lacks:
    // "OSLeft" gives Code::MetaLeft.
    for (const auto& alias : kAliases)
        if (alias.name == name)
            return alias.code;
    return std::nullopt;
}

} // namespace quillon::hotkey
