# The transcription step while the user quits. A program of its own: it stops the process-wide
# runtime, which nothing in the same process could use afterwards.
quillon_test(transcription_quit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transcription_quit_test.cpp
  DEPS quillon_core)
