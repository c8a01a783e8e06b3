#pragma once

// Puts a transcript into the application that has the keyboard focus by a paste: the text goes
// on the clipboard, the paste keystroke is synthesised and the clipboard's earlier text is put
// back. Characters are never typed one by one, so any script and any length arrive intact.

#include "system/input_backend.h"
#include "util/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace quillon {

class InputSimulator {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // The fixed pauses of one paste. The first lets the key the user just released settle, the
    // ones around the click let the target see the modifier held.
    static constexpr std::chrono::milliseconds kSettleDelay{30};
    static constexpr std::chrono::milliseconds kKeyDelay{10};
    // The clipboard's earlier text is put back once the focused application has taken the
    // transcript, but never sooner than kPasteDelay after the keystroke (a fast application
    // sees no change) and never later than kPasteBound after it. An application whose main loop
    // is busy as the keystroke arrives (a large document, a page still loading, a loaded
    // machine) asks late; the bound covers such stalls, yet gives the user's clipboard back soon
    // when the focused window never asks (it takes no text, or the keystroke went elsewhere).
    static constexpr std::chrono::milliseconds kPasteDelay{150};
    static constexpr std::chrono::milliseconds kPasteBound{3'000};
    static_assert(kPasteBound % std::chrono::seconds(1) == std::chrono::milliseconds(0),
                  "the warning names the bound in whole seconds");
    // A user who starts the next sentence at once holds the hot key (and its modifiers) while
    // this paste is due; the keystroke would then reach the application as another shortcut,
    // or even as the hot key itself. The paste waits for them, looking this often, for at most
    // this long: longer than starting a sentence again takes, short enough that a key held on
    // purpose (or stuck) soon tells the user that the text is on the clipboard instead.
    static constexpr std::chrono::milliseconds kHeldKeyPoll{10};
    static constexpr std::chrono::milliseconds kHeldKeyBound{5'000};

    // `sleep` defaults to a real sleep of the calling thread that ends early when the program
    // begins to exit; tests record the pauses instead.
    explicit InputSimulator(std::shared_ptr<InputBackend> backend, Sleep sleep = {});

    // Pastes `text` into the focused application. Blocks the calling thread for at least 200 ms
    // when `text` is not empty (unless the program is quitting): longer while keys that would
    // change the paste shortcut are held (up to kHeldKeyBound) and while the focused application
    // has not yet taken the text (up to kPasteBound). An error carries the clipboard's or the
    // injector's message, or names the keys still held at the bound; after a failed key action or
    // such keys the transcript stays on the clipboard and no key is left down.
    //
    // When the program begins to exit, neither wait holds it up: a paste still waiting for held
    // keys gives up with an error (no keystroke is sent), and one waiting for the focused
    // application puts the earlier text back at once and succeeds.
    Result<void> type_text(std::string_view text) const;

private:
    std::shared_ptr<InputBackend> m_backend;
    Sleep m_sleep;
};

} // namespace quillon
