#pragma once

// What the application needs of the platform's global hot-key service. The X11 backend lives
// in platform/linux/x11_hotkey; unit tests use a fake beside them.

#include "system/hotkey.h"
#include "system/hotkey_events.h"
#include "util/result.h"

#include <memory>

namespace quillon::hotkey {

// One client of the service: the combinations registered through it belong to it.
class GlobalHotkeyManager {
public:
    virtual ~GlobalHotkeyManager() = default;

    // Fails when the key has no key of the system or the system does not let us have the
    // combination (another application holds it, for instance). The message says which.
    virtual Result<void> register_hotkey(const HotKey& hotkey) = 0;
    virtual Result<void> unregister_hotkey(const HotKey& hotkey) = 0;
};

class GlobalHotkeyService {
public:
    virtual ~GlobalHotkeyService() = default;

    virtual Result<std::unique_ptr<GlobalHotkeyManager>> create_manager() = 0;

    // Where presses and releases of registered combinations arrive, with the combination's id.
    virtual HotkeyEventQueue& events() = 0;
};

} // namespace quillon::hotkey
