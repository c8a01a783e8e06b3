#pragma once

// What start-up and the commands need of the dictation core, in one place.

#include "core/app_handle.h"
#include "core/hotkey_action.h"
#include "lib/shared_app_state.h"
#include "util/result.h"

#include <memory>
#include <optional>
#include <string>

namespace quillon::core_bridge {

// QuillonApp::new behind the QuillonApp mutex.
std::shared_ptr<SharedQuillonApp> create_shared_app();

// One hot-key event: takes the QuillonApp mutex and calls QuillonApp::handle_hotkey.
Result<void> handle_hotkey(SharedQuillonApp& shared, const AppHandlePtr& app, HotkeyAction action);

// Takes the QuillonApp mutex and calls QuillonApp::start_background_init. Fails only when the
// init thread cannot be started; start-up then stops.
Result<void> start_background_init(SharedQuillonApp& shared, const AppHandlePtr& app,
                                   std::optional<std::string> audio_device);

// At exit, after the last paste has ended: hands the clipboard's text to a running clipboard
// manager, so that it outlives the process (at most about a second; at once without one).
void keep_clipboard_after_exit();

} // namespace quillon::core_bridge
