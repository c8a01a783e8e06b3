quillon_test(state_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_machine_test.cpp
  DEPS quillon_state_machine)
