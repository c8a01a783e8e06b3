/*
 * Links start-up and hot-key handling to the dictation core: create_shared_app builds the
 * QuillonApp inside a SharedQuillonApp, and each later call takes its mutex first, so hot-key
 * events and background init never run on the app together. Both calls dereference shared.app
 * unchecked, so create_shared_app must come first.
 */
#include "lib/core_bridge.h"

#include "core/app.h"
#include "platform/linux/x11_hotkey/registered_keycodes.h"
#include "platform/linux/x11_input/x11_input_backend.h"

namespace quillon::core_bridge {

std::shared_ptr<SharedQuillonApp> create_shared_app() {
    auto shared = std::make_shared<SharedQuillonApp>();
    shared->app = QuillonApp::create();
    return shared;
}

Result<void> handle_hotkey(SharedQuillonApp& shared, const AppHandlePtr& app, HotkeyAction action) {
    std::lock_guard lock(shared.mutex);
    return shared.app->handle_hotkey(app, action);
}

Result<void> start_background_init(SharedQuillonApp& shared, const AppHandlePtr& app,
                                   std::optional<std::string> audio_device) {
    // Built before the mutex is taken; the backend asks for the keycodes when it needs them, so a
    // hot key changed after start-up still counts.
    CorePlatform platform;
    // The paste waits while the user holds the hot key's own key, whichever it is by then.
    platform.input_backend =
        x11::make_input_backend([] { return x11::registered_hotkey_keycodes(HOTKEY_MANAGER); });
    std::lock_guard lock(shared.mutex);
    return shared.app->start_background_init(app, std::move(audio_device), std::move(platform));
}

void keep_clipboard_after_exit() {
    x11::keep_clipboard_after_exit();
}

} // namespace quillon::core_bridge
