# The streaming session, the audio pump and the standby connection, against the local speech
# service over real TLS on loopback.
if(NOT TARGET quillon_test_speech_service)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fixtures/speech_service
                   ${PROJECT_BINARY_DIR}/tests/fixtures/speech_service)
endif()

quillon_test(streaming_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/streaming_pcm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/streaming_session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/streaming_keepalive_test.cpp
  DEPS quillon_core quillon_test_speech_service)
