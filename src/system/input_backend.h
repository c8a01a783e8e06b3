#pragma once

// The two platform services that a paste needs: the system clipboard (plain text only) and a
// keyboard injector. The core sees only these interfaces; the X11 backend lives in
// platform/linux/x11_input and the fakes for unit tests in tests/system/input_fakes.h.

#include "util/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon {

// Keys that have a name rather than a character. `Meta` is the Command/Super key.
enum class NamedKey { Control, Meta };

// A named key, or the key that types one character (a Unicode code point).
using Key = std::variant<NamedKey, char32_t>;

// "Control", "Meta", or the character itself in UTF-8; used in messages and logs.
std::string describe_key(const Key& key);

// How a wait for the focused application to take the pasted text ended.
enum class PasteWait {
    Taken,    // it received the text in full
    TimedOut, // it did not within the limit
    Replaced, // the clipboard changed hands (another owner, or the display went away): the
              // new owner's content stands, and it is not ours to restore
    Quitting, // the program began to exit
    NoFocus,  // no window had the keyboard focus, so the keystroke reached nobody
};

// One opened handle on the system clipboard. Handles may be used from any thread, one thread at
// a time.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's plain text in UTF-8; nothing when it holds no text (empty, or only other
    // kinds of content). An error only when the clipboard could not be asked.
    virtual Result<std::optional<std::string>> get_text() = 0;

    // Replaces the clipboard's content with `text`.
    virtual Result<void> set_text(std::string_view text) = 0;

    // Leaves the clipboard with no content at all.
    virtual Result<void> clear() = 0;

    // Notes which application has the keyboard focus now, just before the paste keystroke that
    // will reach it; `wait_for_paste` then waits for that application's request.
    virtual Result<void> expect_paste() = 0;

    // Waits until the application noted by `expect_paste` has received the text that the
    // clipboard held then, in full (a request for the list of targets or the time stamp does not
    // count), and has finished reading, for at most `limit`. Other applications are answered
    // meanwhile but do not end it. It ends early, as `Replaced`, once another client owns the
    // clipboard. With no focused application it returns at once.
    virtual PasteWait wait_for_paste(std::chrono::milliseconds limit) = 0;

    // Names the client that took the clipboard over during the paste, for the log.
    virtual std::string new_owner() { return "another client"; }
};

// Synthesises key events as if typed on the keyboard that has the focus. Destroying an injector
// releases every key that it still holds down, so that a failure can never leave a key stuck.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    virtual Result<void> press(const Key& key) = 0;
    virtual Result<void> release(const Key& key) = 0;
    // Press, then release.
    virtual Result<void> click(const Key& key) = 0;
};

// Opens the two services. Each paste opens its own clipboard handle and creates its own
// injector, and releases both before it ends; handles are cheap, the backend keeps whatever
// connections lie behind them.
class InputBackend {
public:
    virtual ~InputBackend() = default;

    virtual Result<std::unique_ptr<Clipboard>> open_clipboard() = 0;
    virtual Result<std::unique_ptr<KeyInjector>> create_injector() = 0;

    // The keys held down on the keyboard now that would turn the paste keystroke into another
    // shortcut: Shift, Alt, AltGr, Super, and the registered hot key's own key, by name, in a
    // fixed order; empty when none is. Control is not among them: the paste presses it anyway.
    virtual Result<std::vector<std::string>> held_keys_changing_paste() = 0;
};

} // namespace quillon
