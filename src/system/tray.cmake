# The tray icon and its two handlers, built on the shell's StatusNotifierItem.
quillon_library(quillon_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
                DEPS quillon_util quillon_log quillon_shell)
