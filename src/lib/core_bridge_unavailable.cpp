/*
 * Provides the core bridge for builds without the dictation core: the shared app holds no
 * QuillonApp, a hot key fails with a message, and background start-up only logs a warning.
 */
#include "lib/core_bridge.h"
#include "log/logging.h"

namespace quillon::core_bridge {

std::shared_ptr<SharedQuillonApp> create_shared_app() {
    return std::make_shared<SharedQuillonApp>();
}

Result<void> handle_hotkey(SharedQuillonApp&, const AppHandlePtr&) {
    return fail("The dictation core is not part of this build");
}

void start_background_init(SharedQuillonApp&, const AppHandlePtr&, std::optional<std::string>) {
    logging::logger("quillon_lib")->warn("The dictation core is not part of this build");
}

} // namespace quillon::core_bridge
