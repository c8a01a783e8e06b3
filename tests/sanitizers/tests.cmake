# The test programs that scripts/test-sanitizers builds and runs under ThreadSanitizer and under
# AddressSanitizer + UndefinedBehaviorSanitizer: the unit tests that need no web view. Each gets
# the CTest label "sanitizer" and is a dependency of the target quillon_sanitizer_tests, so a
# sanitizer build compiles these and what they link, and neither the shell nor the front-end.
# util is header-only and is exercised through the tests of the modules that use it.
set(QUILLON_SANITIZER_TESTS
    net_test                # async runtime, queues, WebSocket client
    state_machine_test      # core
    streaming_test          # core: session, audio pump, keepalive
    core_recording_test     # core: recording control and transcription
    config_test             # settings, history, usage records
    secret_store_test       # the credential store on the session's keyring
    secret_store_quit_test  # quitting ends a wait on a silent keyring
    log_test
    audio_recorder_test
    pulse_capture_test      # the audio backend on the session's PulseAudio
    hotkey_test             # system: hot-key text, manager, listener
    input_simulator_test    # system: clipboard paste
    x11_paste_quit_test     # X11 paste while the program quits: owner thread, quit watchers
    account_test            # REST client and browser sign-in
    quit_test               # quitting ends the account and update waits
    update_test)            # release manifest, signature, install

add_custom_target(quillon_sanitizer_tests)
