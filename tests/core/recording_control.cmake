# The core's recording control and transcription step on fakes of the desktop, against the
# local speech service over real TLS on loopback.
if(NOT TARGET quillon_test_speech_service)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fixtures/speech_service
                   ${PROJECT_BINARY_DIR}/tests/fixtures/speech_service)
endif()

quillon_test(core_recording_test ONE_PROCESS_PER_CASE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_recording_test.cpp
  DEPS quillon_core quillon_test_speech_service)
