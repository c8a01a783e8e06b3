#pragma once

// The tray icon: a left click brings the main window back, its one menu item "Exit" ends the
// application with status 0.

#include "util/result.h"

#include <string>

namespace quillon {

namespace shell {
class ShellApp;
struct TrayIconEvent;
} // namespace shell

namespace tray {

inline constexpr const char* kTooltip = "Quillon - AI Dictation";
inline constexpr const char* kQuitId = "quit";
inline constexpr const char* kQuitText = "Exit";

Result<void> create_tray(shell::ShellApp& app);

// The handlers, apart so that they can be driven without a session bus.
void handle_menu_event(shell::ShellApp& app, const std::string& item_id);
void handle_icon_event(shell::ShellApp& app, const shell::TrayIconEvent& event);

} // namespace tray
} // namespace quillon
