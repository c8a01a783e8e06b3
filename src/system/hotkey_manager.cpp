/*
 * Wraps one service client and the hot key registered through it, so that at most one combination
 * is held at a time: create obtains the client, register_str parses and hands on to
 * register_hotkey, and release, run by the destructor and by move assignment, unregisters whatever
 * is held.
 */
#include "system/hotkey_manager.h"

#include "log/logging.h"

#include <utility>

namespace quillon {

namespace {

auto log() {
    return logging::logger("quillon_lib::system::hotkey");
}

} // namespace

Result<HotkeyManager> HotkeyManager::create(hotkey::GlobalHotkeyService& service) {
    auto manager = service.create_manager();
    if (!manager)
        return fail("Failed to create the global hotkey manager: " + manager.message());
    log()->info("HotkeyManager initialized");
    return HotkeyManager(std::move(manager).value());
}

HotkeyManager::HotkeyManager(std::unique_ptr<hotkey::GlobalHotkeyManager> manager)
    : m_manager(std::move(manager)) {}

// Taking the other's hot key leaves it empty, so the moved-from object's destructor unregisters
// nothing.
HotkeyManager::HotkeyManager(HotkeyManager&& other) noexcept
    : m_manager(std::move(other.m_manager))
    , m_current_hotkey(std::exchange(other.m_current_hotkey, std::nullopt)) {}

HotkeyManager& HotkeyManager::operator=(HotkeyManager&& other) noexcept {
    if (this != &other) {
        // The hot key held here is unregistered through this object's own client before that
        // client is replaced.
        release();
        m_manager = std::move(other.m_manager);
        m_current_hotkey = std::exchange(other.m_current_hotkey, std::nullopt);
    }
    return *this;
}

HotkeyManager::~HotkeyManager() {
    release();
}

void HotkeyManager::release() {
    // Cleared before unregistering, so a second call, or a call on a moved-from object with no
    // client, does nothing.
    auto hotkey = std::exchange(m_current_hotkey, std::nullopt);
    if (!hotkey || !m_manager)
        return;
    if (m_manager->unregister_hotkey(*hotkey))
        log()->info("Unregistered hotkey: {}", hotkey::debug_string(*hotkey));
    else
        log()->warn("Failed to unregister hotkey on drop: {}", "Failed to unregister hotkey");
}

Result<void> HotkeyManager::register_hotkey(hotkey::Modifiers modifiers, hotkey::Code key) {
    // Taken out first: from here m_current_hotkey stays empty unless a registration below
    // succeeds, so a failed unregister leaves nothing recorded for release to try again.
    const auto previous = std::exchange(m_current_hotkey, std::nullopt);
    if (previous) {
        if (auto unregistered = m_manager->unregister_hotkey(*previous); !unregistered) {
            // The user sees only the fixed text; the service's reason goes to the log.
            log()->warn("Could not unregister {}: {}", hotkey::debug_string(*previous),
                        unregistered.message());
            return fail("Failed to unregister old hotkey");
        }
        log()->debug("Unregistered old hotkey: {}", hotkey::debug_string(*previous));
    }

    const hotkey::HotKey wanted{modifiers, key};
    if (auto registered = m_manager->register_hotkey(wanted); !registered) {
        log()->warn("Could not register {}: {}", hotkey::debug_string(wanted),
                    registered.message());
        // Example: with Ctrl+KeyA held and Ctrl+KeyB refused, Ctrl+KeyA is registered again and
        // stays current, yet the call still returns the refusal.
        if (previous) {
            if (m_manager->register_hotkey(*previous)) {
                m_current_hotkey = previous;
                log()->info("Registered previous hotkey again: {}",
                            hotkey::debug_string(*previous));
            } else {
                log()->error("Failed to register previous hotkey again, no hotkey is active: {}",
                             hotkey::debug_string(*previous));
            }
        }
        return fail(std::string(kRegisterRefused));
    }
    log()->info("Registered hotkey: {}", hotkey::debug_string(wanted));
    m_current_hotkey = wanted;
    return ok();
}

Result<void> HotkeyManager::register_str(std::string_view text) {
    // A parse error returns here, before the current hot key is touched.
    const auto parsed = QTRY(hotkey::parse_hotkey(text));
    return register_hotkey(parsed.modifiers, parsed.key);
}

} // namespace quillon
