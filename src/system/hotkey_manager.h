#pragma once

// The one registration of the process with the global hot-key service.

#include "system/hotkey.h"
#include "system/hotkey_service.h"
#include "util/result.h"

#include <memory>
#include <optional>
#include <string_view>

namespace quillon {

class HotkeyManager {
public:
    // The error of a combination that the hot-key service refuses: on X11 another client
    // holds its grab.
    static constexpr std::string_view kRegisterRefused = "Failed to register hotkey";

    // Error: "Failed to create the global hotkey manager: " and the service's message.
    static Result<HotkeyManager> create(hotkey::GlobalHotkeyService& service);

    HotkeyManager(HotkeyManager&& other) noexcept;
    HotkeyManager& operator=(HotkeyManager&& other) noexcept;
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;
    // Unregisters the hot key it holds.
    ~HotkeyManager();

    // Replaces the registered hot key. Errors: "Failed to unregister old hotkey" (nothing stays
    // registered) and "Failed to register hotkey". When the new combination is refused the
    // previous one is registered again, so a refused change does not leave the user without a
    // hot key; only if that fails too is none left.
    Result<void> register_hotkey(hotkey::Modifiers modifiers, hotkey::Code key);
    // Parses first: a text that breaks the grammar changes nothing.
    Result<void> register_str(std::string_view text);

    const std::optional<hotkey::HotKey>& current_hotkey() const { return m_current_hotkey; }

private:
    explicit HotkeyManager(std::unique_ptr<hotkey::GlobalHotkeyManager> manager);
    void release();

    std::unique_ptr<hotkey::GlobalHotkeyManager> m_manager;
    std::optional<hotkey::HotKey> m_current_hotkey;
};

} // namespace quillon
