# The account commands (REST client, browser sign-in) and the libraries behind them.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/account ${CMAKE_CURRENT_BINARY_DIR}/account)
target_sources(quillon_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/account/account_commands.cpp)
target_link_libraries(quillon_lib PUBLIC quillon_account)
