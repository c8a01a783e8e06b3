#include "platform/linux/x11_input/x11_held_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>

namespace quillon::x11 {

namespace {

struct Family {
    const char* name;
    std::array<KeySym, 4> keysyms; // NoSymbol pads
};

// Control first, which counts only for a paste that does not press it anyway. Meta shares
// Alt's name, Hyper Super's, as the desktop treats them.
constexpr Family kFamilies[] = {
    {"Control", {XK_Control_L, XK_Control_R, NoSymbol, NoSymbol}},
    {"Shift", {XK_Shift_L, XK_Shift_R, NoSymbol, NoSymbol}},
    {"Alt", {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}},
    {"AltGr", {XK_ISO_Level3_Shift, XK_Mode_switch, NoSymbol, NoSymbol}},
    {"Super", {XK_Super_L, XK_Super_R, XK_Hyper_L, XK_Hyper_R}},
};

bool is_down(const char (&keymap)[32], unsigned keycode) {
    return keycode < 256 && (keymap[keycode / 8] & (1 << (keycode % 8))) != 0;
}

KeySym base_keysym(Display* display, unsigned keycode) {
    return XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
}

// "V" for the key that types v, "F18", "space"; the keycode when the layout gives it nothing.
std::string key_name(Display* display, unsigned keycode) {
    const KeySym sym = base_keysym(display, keycode);
    const char* text = sym == NoSymbol ? nullptr : XKeysymToString(sym);
    if (!text)
        return "keycode " + std::to_string(keycode);
    std::string name = text;
    if (name.size() == 1)
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

void add_once(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
}

} // namespace

Result<std::vector<std::string>> held_keys_changing_paste(InputSession& session,
                                                          const std::vector<unsigned>& watched,
                                                          bool control_counts) {
    const auto lost = [] {
        return fail("Cannot read the keyboard: the connection to the X display was lost");
    };
    if (session.broken())
        return lost();
    session.take_events(); // a layout switched since the last paste names keys by the new one
    Display* display = session.display();
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    if (session.broken())
        return lost();

    // Each family once, in the order of kFamilies, whichever of its keys are down.
    bool family_down[std::size(kFamilies)] = {};
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    for (int keycode = min_keycode; keycode <= max_keycode; ++keycode) {
        if (!is_down(keymap, static_cast<unsigned>(keycode)))
            continue;
        const KeySym sym = base_keysym(display, static_cast<unsigned>(keycode));
        for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
            const auto& keysyms = kFamilies[i].keysyms;
            if (sym != NoSymbol && std::find(keysyms.begin(), keysyms.end(), sym) != keysyms.end())
                family_down[i] = true;
        }
    }
    std::vector<std::string> held;
    for (std::size_t i = control_counts ? 0 : 1; i < std::size(kFamilies); ++i)
        if (family_down[i])
            held.emplace_back(kFamilies[i].name);
    for (unsigned keycode : watched) {
        if (is_down(keymap, keycode))
            add_once(held, key_name(display, keycode));
    }
    return held;
}

} // namespace quillon::x11
