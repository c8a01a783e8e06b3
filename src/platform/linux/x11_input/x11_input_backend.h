#pragma once

// The X11 clipboard and XTest key injector behind the core's InputBackend interface.

#include "system/input_backend.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace quillon::x11 {

// The X keycodes the paste waits for besides the modifiers: those of the registered hot key's
// key. Asked before every paste, since the user may change the hot key at any time.
using WatchedKeycodes = std::function<std::vector<unsigned>()>;

// The selection owner it starts on first use lives as long as the backend, so the backend
// should live as long as the process: the clipboard's content goes with its owner on X11.
std::shared_ptr<InputBackend> make_input_backend(WatchedKeycodes watched = {});

// At exit: the clipboard's text, when this process owns it, would go with the process. With a
// clipboard manager running (an owner of CLIPBOARD_MANAGER), it is handed to the manager, which
// keeps it; the wait for its answer is bounded by kHandOverBound. With no manager, or the
// clipboard not ours, it returns at once.
constexpr std::chrono::milliseconds kHandOverBound{1'000};
void keep_clipboard_after_exit();

// How many X display connections this process has opened for input so far; for tests that
// check that pastes reuse them.
std::size_t display_connections_opened();

} // namespace quillon::x11
