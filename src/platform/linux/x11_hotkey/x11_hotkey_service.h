#pragma once

// The global hot-key service of X11 sessions (and of XWayland where the desktop passes global
// grabs through): passive key grabs on the root window, on a display connection and a thread of
// its own, reported through the process-wide event queue.

#include "system/hotkey_service.h"

#include <memory>

namespace quillon::x11 {

// The process's service, reporting into hotkey::process_event_queue(). Each manager opens its
// own display connection ($DISPLAY).
std::shared_ptr<hotkey::GlobalHotkeyService> x11_hotkey_service();

// A service that reports into a queue of the caller's (tests, which end their listener by
// disconnecting it).
std::shared_ptr<hotkey::GlobalHotkeyService>
make_x11_hotkey_service(std::shared_ptr<hotkey::HotkeyEventQueue> events);

} // namespace quillon::x11
