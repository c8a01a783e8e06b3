#pragma once

// Which of the shell's own page-side operations a page may call. The application's built-in
// permission table provides the real decision; `standin_is_allowed` is used until it is wired.
//
// Operation names, as the bridge script sends them:
//   app:name app:version
//   window:minimize window:hide window:show window:close window:set_shadow window:start_dragging
//   autostart:is_enabled autostart:enable autostart:disable
//   updater:check updater:download_and_install
//   process:restart

#include <functional>
#include <string_view>

namespace quillon::shell {

using PermissionCheck = std::function<bool(std::string_view window_label, bool origin_is_local,
                                           std::string_view operation)>;

// Allows every operation listed above to the windows "main" and "recording" on local pages.
bool standin_is_allowed(std::string_view window_label, bool origin_is_local,
                        std::string_view operation);

} // namespace quillon::shell
