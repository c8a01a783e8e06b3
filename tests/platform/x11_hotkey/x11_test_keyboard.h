#pragma once

// Presses keys on the test's X display through XTest, as a user at the keyboard would. The X
// headers stay in the .cpp: their macros (None, Bool, ...) clash with GoogleTest.

#include "system/hotkey.h"

#include <chrono>
#include <cstdlib>
#include <vector>

struct _XDisplay;

namespace quillon::testing {

// Desktop tests run inside scripts/test-session; elsewhere they are skipped.
inline bool have_test_display() {
    return std::getenv("QUILLON_TEST_SESSION") && std::getenv("DISPLAY");
}

class TestKeyboard {
public:
    TestKeyboard(); // throws when the display cannot be opened
    ~TestKeyboard();
    TestKeyboard(const TestKeyboard&) = delete;
    TestKeyboard& operator=(const TestKeyboard&) = delete;

    // The keycodes of a combination: its modifiers first, the key last.
    std::vector<unsigned> keycodes(const hotkey::HotKey& hotkey) const;
    unsigned num_lock_keycode() const;

    void key(unsigned keycode, bool down);
    void press(const hotkey::HotKey& hotkey);
    // Releases in reverse order (key first, then the modifiers).
    void release(const hotkey::HotKey& hotkey);
    void tap(const hotkey::HotKey& hotkey);
    // Held long enough for the server's auto-repeat to start.
    void hold(const hotkey::HotKey& hotkey, std::chrono::milliseconds how_long);

    // A passive grab of this client, as another application holding the combination would.
    void grab(const hotkey::HotKey& hotkey);
    void ungrab(const hotkey::HotKey& hotkey);

private:
    void grab_or_ungrab(const hotkey::HotKey& hotkey, bool grab);

    _XDisplay* m_display;
};

} // namespace quillon::testing
