#pragma once

// The X11 clipboard and XTest key injector behind the core's InputBackend interface.

#include "system/input_backend.h"

#include <memory>

namespace quillon::x11 {

// The selection owner it starts on first use lives as long as the backend, so the backend
// should live as long as the process: the clipboard's content goes with its owner on X11.
std::shared_ptr<InputBackend> make_input_backend();

} // namespace quillon::x11
