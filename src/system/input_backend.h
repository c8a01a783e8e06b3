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
enum class NamedKey { Control, Meta, Shift, Insert };

// A named key, or the key that types one character (a Unicode code point).
using Key = std::variant<NamedKey, char32_t>;

// "Control", "Meta", "Shift", "Insert", or the character itself in UTF-8; used in messages and
// logs.
std::string describe_key(const Key& key);

// The keystroke that pastes in the focused application: `key` clicked while `modifier` is held.
// Most applications paste the clipboard with Ctrl+V. Terminals take Ctrl+V as a key of their
// own (a literal ^V for the shell) and paste with another keystroke, which in most of them
// pastes the PRIMARY selection rather than the clipboard.
struct PasteShortcut {
    NamedKey modifier = NamedKey::Control;
    Key key = U'v';
    // The transcript goes on PRIMARY as well as on the clipboard, and PRIMARY is put back too.
    bool uses_primary = false;
    // What the focused application was recognised as ("xterm"), for the log; empty for an
    // application that takes the usual Ctrl+V.
    std::string application;
};

// "Control+v", "Shift+Insert".
std::string describe_shortcut(const PasteShortcut& shortcut);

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
    // clipboard. With no focused application it returns at once. A text shared with PRIMARY
    // counts when it is taken from either.
    virtual PasteWait wait_for_paste(std::chrono::milliseconds limit) = 0;

    // Names the client that took the clipboard over during the paste, for the log.
    virtual std::string new_owner() { return "another client"; }

    // The PRIMARY selection (the text last selected, which X11 terminals paste): its plain text
    // in UTF-8, or nothing, as `get_text`.
    virtual Result<std::optional<std::string>> get_primary_text() = 0;
    // PRIMARY holds `text`, which the clipboard holds now, as one offer with it: a paste that
    // takes it from either selection is the paste that `wait_for_paste` waits for.
    virtual Result<void> share_with_primary(std::string_view text) = 0;
    // Puts `text` back on PRIMARY, or with nothing leaves PRIMARY with no owner. Only while
    // PRIMARY is still ours: a selection the user made meanwhile stays.
    virtual Result<void> restore_primary(const std::optional<std::string>& text) = 0;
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

    // How the application that has the keyboard focus now takes a paste.
    virtual Result<PasteShortcut> paste_shortcut() = 0;

    // The keys held down on the keyboard now that would turn `shortcut` into another one:
    // Control, Shift, Alt, AltGr, Super, and the registered hot key's own key, by name, in a
    // fixed order; empty when none is. Control does not count for a shortcut made with Control:
    // the paste presses it anyway. For any other (a terminal's Shift+Insert) it does: a held
    // Control turns Shift+Insert into an escape sequence in several terminals.
    virtual Result<std::vector<std::string>>
    held_keys_changing_paste(const PasteShortcut& shortcut) = 0;
};

} // namespace quillon
