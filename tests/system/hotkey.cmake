# The hot-key text, HotkeyManager, its listener and the set_hotkey command, on a fake service.
quillon_test(hotkey_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_parse_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_shown_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_manager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_listener_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_command_test.cpp
  DEPS quillon_hotkey quillon_log)
