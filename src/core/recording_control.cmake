# The rest of QuillonApp: creation, background init, the hot-key paths, the transcription step
# and the recording window's show and hide.
target_sources(quillon_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/recording_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recording_window_ops.cpp)
target_link_libraries(quillon_core PUBLIC
  quillon_config quillon_state_machine quillon_audio quillon_input fmt::fmt)
