/*
 * Decides whether the focused window belongs to a terminal emulator and picks the paste keystroke
 * from that. The instance and class names of WM_CLASS are lower-cased and matched against a fixed
 * list. A match gives Shift+Insert on PRIMARY, labelled with the application's name, and anything
 * else gives a default-constructed PasteShortcut.
 */
#include "platform/linux/x11_input/x11_terminals.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quillon::x11 {

namespace {

// By WM_CLASS instance or class name, lower case. Those of Debian's terminals, and of the
// common ones that Debian does not ship.
constexpr std::string_view kTerminals[] = {
    "gnome-terminal-server",
    "gnome-terminal",
    "konsole",
    "xfce4-terminal",
    "xterm",
    "uxterm",
    "kitty",
    "alacritty",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "lxterminal",
    "mate-terminal",
    "qterminal",
    "urxvt",
    "rxvt",
    "st",
    "st-256color",
    "stterm",
    "stterm-256color",
    "kgx",
    "org.gnome.console",
    "ptyxis",
    "org.gnome.ptyxis",
    "terminology",
    "sakura",
    "roxterm",
    "guake",
    "tilda",
    "foot",
    "footclient",
    "wezterm",
    "org.wezfurlong.wezterm",
    "ghostty",
    "com.mitchellh.ghostty",
    "yakuake",
    "cool-retro-term",
    "eterm",
    "aterm",
    "mlterm",
};

// Each byte goes through unsigned char because tolower does not accept the negative values that
// bytes above 0x7F would have as plain char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The list holds only lower-case names, so "XTerm" matches through "xterm". An empty name never
// matches, since the list has no empty entry.
bool known(std::string_view name) {
    const std::string key = lower(name);
    return std::find(std::begin(kTerminals), std::end(kTerminals), key) != std::end(kTerminals);
}

} // namespace

bool is_terminal(const WindowClass& window_class) {
    return known(window_class.instance) || known(window_class.name);
}

PasteShortcut paste_shortcut_for(const std::optional<WindowClass>& focused) {
    if (!focused || !is_terminal(*focused))
        return PasteShortcut{};
    PasteShortcut shortcut;
    shortcut.modifier = NamedKey::Shift;
    shortcut.key = NamedKey::Insert;
    shortcut.uses_primary = true;
    // The instance name is preferred as the label, and the class name stands in when the instance
    // is empty.
    shortcut.application = focused->instance.empty() ? focused->name : focused->instance;
    return shortcut;
}

} // namespace quillon::x11
