# The update check command and the updater and process-restart services behind the pages.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/update ${CMAKE_CURRENT_BINARY_DIR}/update)
target_sources(quillon_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/update/update_services.cpp)
target_link_libraries(quillon_lib PUBLIC quillon_update quillon_net)
