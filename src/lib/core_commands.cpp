// The bridge commands that read or drive the core directly.

#include "core/app.h"
#include "lib/command_registry.h"
#include "lib/core_bridge.h"
#include "lib/shared_app_state.h"
#include "log/logging.h"

namespace quillon {

QUILLON_COMMAND_BODY(get_current_state,
                     [](const CommandArgs&,
                        const CommandContext& context) -> Result<nlohmann::json> {
                         auto& shared = *context.state->shared_app;
                         std::lock_guard lock(shared.mutex);
                         return nlohmann::json(std::string(to_string(shared.app->current_state())));
                     });

QUILLON_COMMAND_BODY(get_ws_status,
                     [](const CommandArgs&,
                        const CommandContext& context) -> Result<nlohmann::json> {
                         auto& shared = *context.state->shared_app;
                         std::lock_guard lock(shared.mutex);
                         // The status lock is taken inside the QuillonApp mutex.
                         return nlohmann::json(shared.app->ws_status->get());
                     });

QUILLON_COMMAND_BODY(trigger_hotkey,
                     [](const CommandArgs&,
                        const CommandContext& context) -> Result<nlohmann::json> {
                         logging::logger("quillon_lib")->info("Manual hotkey trigger received");
                         // A click on the page has no key going up afterwards: it toggles.
                         QTRY(core_bridge::handle_hotkey(*context.state->shared_app, context.app,
                                                         HotkeyAction::Toggle));
                         return nlohmann::json(nullptr);
                     });

} // namespace quillon
