# The settings, history and usage commands and the audio device and microphone level commands.
# Included by src/lib/CMakeLists.txt into quillon_lib.
target_sources(quillon_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/prompt_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mic_level.cpp)
target_link_libraries(quillon_lib PUBLIC quillon_config quillon_audio PkgConfig::ICU)

# The recorder operations go through the core.
target_sources(quillon_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/core_recorder.cpp)
target_link_libraries(quillon_lib PUBLIC quillon_core)

# The hot-key card's command; its body is part of quillon_hotkey.
target_sources(quillon_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hotkey_commands.cpp)
