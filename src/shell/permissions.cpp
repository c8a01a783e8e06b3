/*
 * Answers a permission question with a fixed rule: a call is allowed only from a local page in the
 * window labelled "main" or "recording", and only for one of fourteen operation names, each
 * matched exactly.
 */
#include "shell/permissions.h"

#include <array>

namespace quillon::shell {

bool standin_is_allowed(std::string_view window_label, bool origin_is_local,
                        std::string_view operation) {
    static constexpr std::array<std::string_view, 14> operations{"app:name",
                                                                 "app:version",
                                                                 "window:minimize",
                                                                 "window:hide",
                                                                 "window:show",
                                                                 "window:close",
                                                                 "window:set_shadow",
                                                                 "window:start_dragging",
                                                                 "autostart:is_enabled",
                                                                 "autostart:enable",
                                                                 "autostart:disable",
                                                                 "updater:check",
                                                                 "updater:download_and_install",
                                                                 "process:restart"};
    // Origin and window are checked first, so a non-local page or any other window is refused
    // whatever the operation; labels are compared exactly, case included.
    if (!origin_is_local || (window_label != "main" && window_label != "recording"))
        return false;
    // A linear scan of the fourteen names; an empty or unknown operation falls through to false.
    for (auto allowed : operations)
        if (allowed == operation)
            return true;
    return false;
}

} // namespace quillon::shell
