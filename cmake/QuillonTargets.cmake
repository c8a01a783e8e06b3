# Helpers that give every target of ours the same standard, include roots and warnings.

function(quillon_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(QUILLON_SANITIZER_FLAGS)
    target_compile_options(${target} PUBLIC ${QUILLON_SANITIZER_FLAGS})
    target_compile_options(${target} PRIVATE ${QUILLON_SANITIZER_COMPILE_FLAGS})
    target_link_options(${target} PUBLIC ${QUILLON_SANITIZER_FLAGS})
    target_compile_definitions(${target} PUBLIC ${QUILLON_SANITIZER_DEFINITIONS})
  endif()
endfunction()

# quillon_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quillon_target_defaults(${name})
endfunction()

# quillon_test(<name> SOURCES ... [DEPS ...] [TIMEOUT seconds] [ONE_PROCESS_PER_CASE] [RUN_SERIAL]
#              [WINDOW_MANAGERS wm...])
# One GoogleTest program, run by CTest as one test, or with ONE_PROCESS_PER_CASE as one test a
# case (named <name>.<Suite>.<Case>). RUN_SERIAL keeps every other test from running alongside.
# WINDOW_MANAGERS runs it once a window manager (named <name>.<wm>), each time on an X display
# of its own with that window manager (tests/fixtures/desktop/desktop-session).
# Tests run inside the headless desktop session of scripts/test-session, so they may use X,
# D-Bus, the keyring and PulseAudio.
function(quillon_test name)
  cmake_parse_arguments(ARG "ONE_PROCESS_PER_CASE;RUN_SERIAL" "TIMEOUT"
    "SOURCES;DEPS;WINDOW_MANAGERS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLON_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  quillon_target_defaults(${name})
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(name IN_LIST QUILLON_SANITIZER_TESTS)
    list(APPEND properties LABELS sanitizer)
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(ARG_WINDOW_MANAGERS)
    foreach(wm IN LISTS ARG_WINDOW_MANAGERS)
      add_test(NAME ${name}.${wm}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/desktop/desktop-session --wm ${wm}
                -- $<TARGET_FILE:${name}>)
      set_tests_properties(${name}.${wm} PROPERTIES ${properties})
    endforeach()
  elseif(ARG_ONE_PROCESS_PER_CASE)
    # Each case in a fresh process, so nothing a case leaves running (a core's background
    # tasks, its log records, a one-shot signal) reaches the next one; one at a time, as in a
    # single program.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      PROPERTIES ${properties} RESOURCE_LOCK ${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  endif()
  if(name IN_LIST QUILLON_SANITIZER_TESTS)
    add_dependencies(quillon_sanitizer_tests ${name})
    set_property(GLOBAL APPEND PROPERTY QUILLON_SANITIZER_TESTS_DEFINED ${name})
  endif()
endfunction()

# quillon_bench(<name> SOURCES ... [DEPS ...]): a program that prints figures; never run by CI.
function(quillon_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  quillon_target_defaults(${name})
endfunction()
