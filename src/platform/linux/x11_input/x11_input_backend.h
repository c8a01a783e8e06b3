#pragma once

// The X11 clipboard and XTest key injector behind the core's InputBackend interface.

#include "system/input_backend.h"

#include <cstddef>
#include <memory>

namespace quillon::x11 {

// The selection owner it starts on first use lives as long as the backend, so the backend
// should live as long as the process: the clipboard's content goes with its owner on X11.
std::shared_ptr<InputBackend> make_input_backend();

// How many X display connections this process has opened for input so far; for tests that
// check that pastes reuse them.
std::size_t display_connections_opened();

} // namespace quillon::x11
