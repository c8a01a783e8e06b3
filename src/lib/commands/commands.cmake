# The settings, history and usage commands and the audio device and microphone level commands.
# Included by src/lib/CMakeLists.txt into quillon_lib.
target_sources(quillon_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/prompt_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mic_level.cpp)
target_link_libraries(quillon_lib PUBLIC quillon_config quillon_audio PkgConfig::ICU)

# The recorder operations of QuillonApp, once the core defines them; a stand-in until then.
# Configure again when that file changes, so the choice follows it.
set(quillon_core_recorder_source ${PROJECT_SOURCE_DIR}/src/core/recording_control.cpp)
set(quillon_core_has_recorder OFF)
if(EXISTS ${quillon_core_recorder_source} AND TARGET quillon_core)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillon_core_recorder_source})
  file(STRINGS ${quillon_core_recorder_source} quillon_reinit_lines
       REGEX "QuillonApp::reinit_recorder\\(")
  if(quillon_reinit_lines)
    set(quillon_core_has_recorder ON)
  endif()
endif()
if(quillon_core_has_recorder)
  target_sources(quillon_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/core_recorder.cpp)
  target_link_libraries(quillon_lib PUBLIC quillon_core)
else()
  target_sources(quillon_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/core_recorder_unavailable.cpp)
endif()
# The audio command tests need the core's recorder.
set_property(GLOBAL PROPERTY QUILLON_CORE_HAS_RECORDER ${quillon_core_has_recorder})
