# Unit tests of the clipboard paste, with the fakes of input_fakes.h.
quillon_test(input_simulator_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_simulator_test.cpp
  DEPS quillon_input)
