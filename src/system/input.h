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
    // ones around the click let the target see the modifier held, and the last gives the target
    // time to fetch the clipboard before its earlier text is put back.
    static constexpr std::chrono::milliseconds kSettleDelay{30};
    static constexpr std::chrono::milliseconds kKeyDelay{10};
    static constexpr std::chrono::milliseconds kPasteDelay{150};
    // A user who starts the next sentence at once holds the hot key (and its modifiers) while
    // this paste is due; the keystroke would then reach the application as another shortcut,
    // or even as the hot key itself. The paste waits for them, looking this often, for at most
    // this long: longer than starting a sentence again takes, short enough that a key held on
    // purpose (or stuck) soon tells the user that the text is on the clipboard instead.
    static constexpr std::chrono::milliseconds kHeldKeyPoll{10};
    static constexpr std::chrono::milliseconds kHeldKeyBound{5'000};

    // `sleep` defaults to a real sleep of the calling thread; tests record the pauses instead.
    explicit InputSimulator(std::shared_ptr<InputBackend> backend, Sleep sleep = {});

    // Pastes `text` into the focused application. Blocks the calling thread for at least 200 ms
    // when `text` is not empty, and longer while keys that would change the paste shortcut are
    // held (up to kHeldKeyBound). An error carries the clipboard's or the injector's message, or
    // names the keys still held at the bound; after a failed key action or such keys the
    // transcript stays on the clipboard and no key is left down.
    Result<void> type_text(std::string_view text) const;

private:
    std::shared_ptr<InputBackend> m_backend;
    Sleep m_sleep;
};

} // namespace quillon
