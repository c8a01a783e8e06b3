# Turns QUILLON_SANITIZE into QUILLON_SANITIZER_FLAGS, which quillon_target_defaults puts on
# every target of ours (compile and link). Third-party libraries stay as Debian built them.
string(TOLOWER "${QUILLON_SANITIZE}" quillon_sanitize)
set(QUILLON_SANITIZER_DEFINITIONS "")
set(QUILLON_SANITIZER_COMPILE_FLAGS "")
if(quillon_sanitize MATCHES "^(off|no|false|0|n|)$")
  set(QUILLON_SANITIZER_FLAGS "")
elseif(quillon_sanitize MATCHES "^(on|yes|true|1|y|address)$")
  # Every undefined-behaviour finding aborts: a report the tests can step over is one CI misses.
  set(QUILLON_SANITIZER_FLAGS
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # g++ 12 warns of maybe-uninitialized strings inside std::optional that its own instrumentation
  # makes it lose track of (std::optional<std::string>{std::nullopt}); the plain build keeps it.
  set(QUILLON_SANITIZER_COMPILE_FLAGS -Wno-maybe-uninitialized)
elseif(quillon_sanitize STREQUAL "thread")
  # Asio orders memory with standalone std::atomic_thread_fence calls (its handler fences and the
  # release-decrement-then-acquire-fence of its reference counts), which ThreadSanitizer does not
  # model and g++ refuses under -Werror. In this build Asio uses its plain fully ordered counters
  # instead, and no handler fences: the scheduler's mutex already orders a handler's memory.
  set(QUILLON_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(QUILLON_SANITIZER_DEFINITIONS BOOST_ASIO_DISABLE_FENCED_BLOCK BOOST_ASIO_DISABLE_STD_ATOMIC)
else()
  message(FATAL_ERROR "QUILLON_SANITIZE is '${QUILLON_SANITIZE}'; use OFF, address (or ON) or thread")
endif()
if(QUILLON_SANITIZER_FLAGS)
  message(STATUS "Sanitizer build: ${QUILLON_SANITIZER_FLAGS}")
endif()
