// The hot-key card's command: the body lives with the HotkeyManager; this puts it on the bridge.

#include "lib/command_registry.h"
#include "system/hotkey_command.h"

namespace quillon {

QUILLON_COMMAND_BODY(set_hotkey,
                     [](const CommandArgs& args,
                        const CommandContext& c) -> Result<nlohmann::json> {
                         QTRY(set_hotkey(*c.app, args.text("hotkey")));
                         return nlohmann::json(nullptr);
                     });

} // namespace quillon
