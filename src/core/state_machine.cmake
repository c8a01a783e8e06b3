#The dictation state machine : a plain value that the core keeps behind its mutex.
quillon_library(quillon_state_machine SOURCES ${CMAKE_CURRENT_LIST_DIR} /
                state_machine.cpp DEPS quillon_util quillon_log)
