# Hot-key text, the HotkeyManager, its listener thread and the set_hotkey command body.
# The platform's hot-key service is handed in; the X11 one is quillon_x11_hotkey.
quillon_library(quillon_hotkey
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/hotkey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_shown.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_listener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_command.cpp
  DEPS quillon_util quillon_log quillon_config fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
