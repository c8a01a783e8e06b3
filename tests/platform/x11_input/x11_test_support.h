#pragma once

// Helpers of the X11 input tests: running other X clients (xclip, xdotool) and the GTK paste
// target, all without a shell so texts pass byte for byte.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon::testing {

// Sets DISPLAY (or unsets it, for null) for the scope of one case and puts the old value back.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* value) {
        if (const char* old = std::getenv("DISPLAY"))
            m_saved = old;
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    explicit DisplayOverride(const std::string& value)
        : DisplayOverride(value.c_str()) {}
    ~DisplayOverride() {
        if (m_saved)
            setenv("DISPLAY", m_saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    DisplayOverride(const DisplayOverride&) = delete;
    DisplayOverride& operator=(const DisplayOverride&) = delete;

private:
    std::optional<std::string> m_saved;
};

// True inside scripts/test-session, where an X server is up.
bool in_desktop_session();

// An Xvfb of one test on a display number of its own, which can be stopped and started again:
// the loss of the X server happens there, never on the session's display.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    std::string display() const { return ":" + std::to_string(m_number); }
    bool up() const { return m_pid > 0; }

    void start();
    void stop();

private:
    int m_number = 199;
    pid_t m_pid = -1;
};

struct RunResult {
    int exit_code = -1;
    std::string output;
};

// Runs `argv` to its end and gives its exit code and standard output.
RunResult run(const std::vector<std::string>& argv);

// The clipboard (or another selection: "primary") as another client sees it: the text of
// `target`, nothing when no client offers it.
std::optional<std::string> xclip_read(const std::string& target = "UTF8_STRING",
                                      const std::string& selection = "clipboard");
// Makes xclip the owner of the clipboard (or of `selection`), offering `text` as `target` only.
// xclip stays in the background until another client takes the selection over.
void xclip_write(const std::string& text, const std::string& target = "UTF8_STRING",
                 const std::string& selection = "clipboard");
// Whether any client owns the selection named `selection` ("PRIMARY", "CLIPBOARD"); and leaves
// it with no owner.
bool selection_has_owner(const std::string& selection);
void clear_selection(const std::string& selection);

// A program in a process group of its own, ended with everything it started when this goes.
// Its output goes to /dev/null.
class BackgroundProgram {
public:
    explicit BackgroundProgram(const std::vector<std::string>& argv);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

private:
    pid_t m_pid = -1;
};

// An X client that takes the clipboard and then never answers anyone: a hung application.
class SilentOwner {
public:
    SilentOwner();
    ~SilentOwner();
    SilentOwner(const SilentOwner&) = delete;
    SilentOwner& operator=(const SilentOwner&) = delete;
    bool owns() const;

private:
    void* m_display = nullptr; // Display*, kept out of this header for its macros
    unsigned long m_window = 0;
};

// A focused window of its own that notes the keysym of every key pressed in it, and changes
// the keyboard mapping as a layout switch does.
class KeyProbe {
public:
    KeyProbe();
    ~KeyProbe();
    KeyProbe(const KeyProbe&) = delete;
    KeyProbe& operator=(const KeyProbe&) = delete;

    bool ready() const { return m_window != 0; }
    // The keysym names of the key presses of the next `wait_ms` milliseconds.
    std::vector<std::string> presses(int wait_ms = 300);
    // Puts the keysym `to` on the key that types `from` now, and `from` on a key that typed
    // nothing; false when the layout has no such keys.
    bool move_keysym(const std::string& from, const std::string& to);

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

// Whether the X server has the left Control key down.
bool control_key_is_down();

// Where the display's keyboard focus goes: no window, the root window, or the window under the
// pointer (the server's own default, to put back after a test).
enum class KeyboardFocus { Nothing, RootWindow, UnderThePointer };
bool set_keyboard_focus(KeyboardFocus focus);

// Keys pressed through XTest on a connection of its own, as a user at the keyboard would press
// them, named by keysym ("Shift_L", "v"). Keys still down are released when it goes.
//
// The program's own injector also goes through XTest, so on a test display both feed the one
// XTest device of the master keyboard. That shows what the server's keymap reports while a key is
// held and how the application sees the program's keystrokes then; it does not show a physical
// keyboard's own quirks (its auto-repeat, a key released on one device while the other holds it).
class HeldKeys {
public:
    HeldKeys();
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    bool ready() const { return m_display != nullptr; }
    // The keycode of the key that has `keysym` at its first level; 0 when the layout has none.
    unsigned keycode(const std::string& keysym) const;
    // False when the layout has no key for it.
    bool down(const std::string& keysym);
    bool up(const std::string& keysym);
    void release_all();

private:
    bool send(const std::string& keysym, bool down);

    void* m_display = nullptr;
    std::vector<unsigned> m_down;
};

// An X client of the test's own with a small window, which asks for the clipboard's text
// itself: it shows what any application gets for a request of a given time stamp.
class RawRequestor {
public:
    // `focused`: the window takes the keyboard focus, so the paste keystroke reaches it.
    explicit RawRequestor(bool focused);
    ~RawRequestor();
    RawRequestor(const RawRequestor&) = delete;
    RawRequestor& operator=(const RawRequestor&) = delete;

    bool ready() const { return m_window != 0; }
    // Waits for the press of the key "v" with Control held; the server time of its event.
    std::optional<unsigned long> wait_for_paste_key(std::chrono::milliseconds wait);
    // The server's time now.
    unsigned long server_time();
    // Asks for UTF8_STRING stamped `time` (0 for CurrentTime); nothing when the owner refuses.
    std::optional<std::string> request(unsigned long time);

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

// The clipboard manager of clipboard_keeper.cpp: it takes every new clipboard text over, as
// managers with a "keep the clipboard" setting do. It ends with the object.
class ClipboardKeeper {
public:
    ClipboardKeeper();
    ~ClipboardKeeper();
    ClipboardKeeper(const ClipboardKeeper&) = delete;
    ClipboardKeeper& operator=(const ClipboardKeeper&) = delete;

    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    int m_to_child = -1;
    int m_from_child = -1;
    bool m_ready = false;
};

// The GTK text view (or entry) of paste_target.cpp, focused for the keyboard.
class PasteTarget {
public:
    enum class Widget { TextView, Entry };
    // Fullscreen asks the window manager for it, as a fullscreen editor or video call does.
    enum class Size { Window, Fullscreen };
    explicit PasteTarget(Widget widget = Widget::TextView, Size size = Size::Window);
    ~PasteTarget();
    PasteTarget(const PasteTarget&) = delete;
    PasteTarget& operator=(const PasteTarget&) = delete;

    bool started() const { return m_window != 0; }
    unsigned long window() const { return m_window; }

    // Gives the window the keyboard focus (there is no window manager to do it).
    bool focus();
    std::string text();
    void clear();
    // The next Ctrl+V blocks the application's main loop for `stall` before it handles the key.
    void stall_next_paste(std::chrono::milliseconds stall);
    // Asks for the text until it equals `expected` or a few seconds have passed; gives the last
    // text seen.
    std::string wait_for_text(const std::string& expected);

private:
    std::string read_line();
    void send(const std::string& command);

    pid_t m_pid = -1;
    int m_to_child = -1;
    int m_from_child = -1;
    unsigned long m_window = 0;
};

} // namespace quillon::testing
