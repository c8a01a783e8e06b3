# Hot-key text, the HotkeyManager, its listener thread and the set_hotkey command body.
# The platform's hot-key service is handed in; the X11 one is quillon_x11_hotkey.
set(quillon_hotkey_sources
  ${CMAKE_CURRENT_LIST_DIR}/hotkey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_listener.cpp)
set(quillon_hotkey_deps quillon_util quillon_log fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
# set_hotkey saves through the settings record; built once that library is part of the tree.
if(TARGET quillon_config)
  list(APPEND quillon_hotkey_sources ${CMAKE_CURRENT_LIST_DIR}/hotkey_command.cpp)
  list(APPEND quillon_hotkey_deps quillon_config)
endif()
quillon_library(quillon_hotkey SOURCES ${quillon_hotkey_sources} DEPS ${quillon_hotkey_deps})
