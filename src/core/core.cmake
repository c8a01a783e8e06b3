# The core's streaming components: the session, the audio pump, the keepalive loop and the sample
# conversions. The rest of QuillonApp joins this library in its own files.
quillon_library(quillon_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_types.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ws_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_pump.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keepalive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pcm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/start_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unicode_text.cpp
  DEPS quillon_util quillon_log quillon_net nlohmann_json::nlohmann_json)
