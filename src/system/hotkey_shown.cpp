/*
 * Turns a saved hot-key text into its key-cap form part by part, shortening key names and keeping
 * the '+' separators between them.
 */
#include "system/hotkey_shown.h"

#include "system/hotkey_text.h"

#include <array>
#include <utility>

namespace quillon::hotkey {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPunctuation{{
    {"Minus", "-"},
    {"Equal", "="},
    {"BracketLeft", "["},
    {"BracketRight", "]"},
    {"Backslash", "\\"},
    {"Semicolon", ";"},
    {"Quote", "'"},
    {"Backquote", "`"},
    {"Comma", ","},
    {"Period", "."},
    {"Slash", "/"},
}};

// Strips a leading "Key" or "Digit", else maps a punctuation key name to its character; any other
// part, such as "Ctrl" or "F5", is returned unchanged.
std::string_view cap(std::string_view part) {
    for (std::string_view prefix : {"Key", "Digit"})
        if (part.substr(0, prefix.size()) == prefix)
            return part.substr(prefix.size());
    for (const auto& [name, shown] : kPunctuation)
        if (part == name)
            return shown;
    return part;
}

} // namespace

std::string shown_text(std::string_view saved) {
    std::string text;
    bool first = true;
    for (std::string_view part : split_parts(saved, '+')) {
        if (!first)
            text += '+';
        first = false;
        // Checked before cap: "NumpadAdd" becomes "NumAdd".
        if (part.substr(0, 6) == "Numpad")
            text += "Num" + std::string(part.substr(6));
        else
            text += cap(part);
    }
    return text;
}

} // namespace quillon::hotkey
