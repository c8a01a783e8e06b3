// open_url: hands an address to the system's URL opener (GIO), never to a shell.

#include "lib/command_registry.h"
#include "shell/url_opener.h"

namespace quillon {

QUILLON_COMMAND_BODY(open_url,
                     [](const CommandArgs& args, const CommandContext&) -> Result<nlohmann::json> {
                         QTRY(shell::open_with_system(args.text("url")));
                         return nlohmann::json(nullptr);
                     });

} // namespace quillon
