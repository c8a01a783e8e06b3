# Text input by clipboard paste: InputSimulator and the clipboard / key injector interfaces.
quillon_library(quillon_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  DEPS quillon_util quillon_log)
