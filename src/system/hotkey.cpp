/*
 * Parses the text form of a global hot key into a HotKey and renders hot keys and modifier sets
 * for log records. Each '+'-separated part is trimmed, then looked up first as a modifier and only
 * then as a key name.
 */
#include "system/hotkey.h"

#include "system/hotkey_text.h"

#include <fmt/format.h>
#include <optional>

namespace quillon::hotkey {

namespace {

std::optional<Modifier> find_modifier(std::string_view part) {
    if (part == "Alt")
        return Modifier::Alt;
    if (part == "Ctrl" || part == "Control")
        return Modifier::Control;
    if (part == "Shift")
        return Modifier::Shift;
    // "Super" is also a key name; as a part it always means the modifier.
    if (part == "Meta" || part == "Super" || part == "Win")
        return Modifier::Super;
    return std::nullopt;
}

} // namespace

std::string debug_string(Modifiers modifiers) {
    // The table fixes the output order Alt, Control, Shift, Super whatever the input order: Shift
    // plus Control prints "CONTROL | SHIFT", and no modifiers prints "(empty)".
    static constexpr std::pair<Modifier, const char*> kNames[] = {
        {Modifier::Alt, "ALT"},
        {Modifier::Control, "CONTROL"},
        {Modifier::Shift, "SHIFT"},
        {Modifier::Super, "SUPER"},
    };
    std::string out;
    for (const auto& [modifier, name] : kNames) {
        if (!modifiers.has(modifier))
            continue;
        if (!out.empty())
            out += " | ";
        out += name;
    }
    return out.empty() ? "(empty)" : out;
}

std::string debug_string(const HotKey& hotkey) {
    return fmt::format("HotKey {{ mods: {}, key: {}, id: {} }}", debug_string(hotkey.modifiers),
                       key_name(hotkey.key), hotkey.id());
}

Result<HotKey> parse_hotkey(std::string_view text) {
    Modifiers modifiers;
    std::optional<Code> key;
    for (std::string_view raw : split_parts(text, '+')) {
        const std::string_view part = trim_unicode_space(raw);
        if (auto modifier = find_modifier(part)) {
            // OR-ing the same bit again changes nothing, so "Ctrl+Ctrl+KeyA" is accepted with
            // Control once.
            modifiers = modifiers | *modifier;
            continue;
        }
        auto code = find_key(part);
        if (!code)
            return fail(fmt::format("Unknown key: {}", part));
        // A later key overwrites the earlier one: "Ctrl+KeyA+KeyB" yields KeyB.
        key = *code;
    }
    if (!key)
        return fail("No key specified in hotkey string");
    if (modifiers.empty())
        return fail("Hotkey must include at least one modifier key");
    return HotKey{modifiers, *key};
}

} // namespace quillon::hotkey
