/*
 * Drives the test's X display the way a user's keyboard would, through one connection that is
 * opened with retries in the constructor and closed in the destructor. keycodes turns a HotKey
 * into the keycodes of its left-hand modifiers followed by the key's own keycode. press, release,
 * tap and hold feed that list to key, which fakes one XTest event and waits for the server to
 * handle it. grab and ungrab put or remove a passive grab on the root window for the same
 * combination, so the combination can be held away from the code under test.
 */
#include "x11_test_keyboard.h"

#include "platform/linux/x11_hotkey/evdev_codes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace quillon::testing {

namespace {

// Relies on the key having an evdev code, and maps it to the X keycode through the production
// mapping, so tests press the same keycode the code under test listens for.
unsigned key_keycode(const hotkey::HotKey& hotkey) {
    return x11::x_keycode_of(x11::evdev_code(hotkey.key).value());
}

// Xvfb on a loaded machine turns connections away now and then; a user's keyboard never fails.
_XDisplay* open_display() {
    // Up to 50 attempts 100 ms apart, about five seconds, before giving up with nullptr.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

} // namespace

TestKeyboard::TestKeyboard()
    : m_display(open_display()) {
    // Throwing here means no method ever passes a null display to Xlib.
    if (!m_display)
        throw std::runtime_error("cannot open the test display");
}

TestKeyboard::~TestKeyboard() {
    XCloseDisplay(m_display);
}

std::vector<unsigned> TestKeyboard::keycodes(const hotkey::HotKey& hotkey) const {
    std::vector<unsigned> codes;
    // The calls below fix the press order as Control, Shift, Alt, Super, then the key; release
    // walks the same list backwards.
    const auto add = [&](hotkey::Modifier m, KeySym sym) {
        if (hotkey.modifiers.has(m))
            codes.push_back(XKeysymToKeycode(m_display, sym));
    };
    add(hotkey::Modifier::Control, XK_Control_L);
    add(hotkey::Modifier::Shift, XK_Shift_L);
    add(hotkey::Modifier::Alt, XK_Alt_L);
    add(hotkey::Modifier::Super, XK_Super_L);
    codes.push_back(key_keycode(hotkey));
    return codes;
}

unsigned TestKeyboard::num_lock_keycode() const {
    return XKeysymToKeycode(m_display, XK_Num_Lock);
}

void TestKeyboard::key(unsigned keycode, bool down) {
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
    // XSync returns once the server has handled the fake event, so whatever the test checks next
    // sees the key's effect.
    XSync(m_display, False);
}

void TestKeyboard::press(const hotkey::HotKey& hotkey) {
    for (unsigned code : keycodes(hotkey))
        key(code, true);
}

void TestKeyboard::release(const hotkey::HotKey& hotkey) {
    auto codes = keycodes(hotkey);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        key(*it, false);
}

void TestKeyboard::tap(const hotkey::HotKey& hotkey) {
    press(hotkey);
    release(hotkey);
}

void TestKeyboard::hold(const hotkey::HotKey& hotkey, std::chrono::milliseconds how_long) {
    press(hotkey);
    std::this_thread::sleep_for(how_long);
    release(hotkey);
}

void TestKeyboard::grab(const hotkey::HotKey& hotkey) {
    grab_or_ungrab(hotkey, true);
}
void TestKeyboard::ungrab(const hotkey::HotKey& hotkey) {
    grab_or_ungrab(hotkey, false);
}

void TestKeyboard::grab_or_ungrab(const hotkey::HotKey& hotkey, bool grab) {
    // The mask holds exactly the hotkey's modifiers, so the grab matches only when no other
    // modifier, such as Num Lock, is on.
    unsigned mask = 0;
    if (hotkey.modifiers.has(hotkey::Modifier::Control))
        mask |= ControlMask;
    if (hotkey.modifiers.has(hotkey::Modifier::Shift))
        mask |= ShiftMask;
    if (hotkey.modifiers.has(hotkey::Modifier::Alt))
        mask |= Mod1Mask;
    if (hotkey.modifiers.has(hotkey::Modifier::Super))
        mask |= Mod4Mask;
    const Window root = DefaultRootWindow(m_display);
    const int keycode = static_cast<int>(key_keycode(hotkey));
    if (grab)
        XGrabKey(m_display, keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
    else
        XUngrabKey(m_display, keycode, mask, root);
    XSync(m_display, False);
}

} // namespace quillon::testing
