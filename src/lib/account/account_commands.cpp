// The bridge's account commands: the REST calls and the browser sign-in. Each asynchronous
// body runs on a blocking worker of the runtime, so the blocking exchanges are fine here.

#include "config/settings.h"
#include "lib/account/desktop_auth.h"
#include "lib/account/rest_client.h"
#include "lib/command_registry.h"
#include "shell/url_opener.h"

namespace quillon {
namespace {

using Json = nlohmann::json;
// The replies of verify_otp, get_user_info and start_desktop_auth keep their keys in the order
// they were set in.
using Ordered = nlohmann::ordered_json;

// Every command here that reads or writes account data on disk takes this path, which is derived
// from the context's app through settings_path.
std::filesystem::path settings_file(const CommandContext& c) {
    return settings_path(c.app.get());
}

} // namespace

QUILLON_COMMAND_BODY(request_otp,
                     [](const CommandArgs& args, const CommandContext&) -> Result<Json> {
                         // Each command builds its REST options from the environment first, so a
                         // bad environment ends the command before any request is sent.
                         auto options = QTRY(account::RestOptions::from_environment());
                         QTRY(account::request_otp(options, args.text("phone")));
                         // A command that succeeds with nothing to return answers with a JSON
                         // null.
                         return Json(nullptr);
                     });

QUILLON_COMMAND_BODY(verify_otp,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Ordered> {
                         auto options = QTRY(account::RestOptions::from_environment());
                         // The reply from account::verify_otp is returned as it is, so its keys
                         // keep their order.
                         return account::verify_otp(options, settings_file(c), args.text("phone"),
                                                    args.text("code"));
                     });

QUILLON_COMMAND_BODY(get_user_info,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Ordered> {
                         auto options = QTRY(account::RestOptions::from_environment());
                         auto info = QTRY(account::get_user_info(options, settings_file(c)));
                         // The user info is turned into ordered JSON by account::to_json, not by
                         // the plain Json type.
                         return account::to_json(info);
                     });

QUILLON_COMMAND_BODY(fetch_vocabulary,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Json> {
                         auto options = QTRY(account::RestOptions::from_environment());
                         // A failed fetch returns its error through QTRY; a successful one is
                         // wrapped in plain JSON.
                         return Json(QTRY(account::fetch_vocabulary(options, settings_file(c))));
                     });

QUILLON_COMMAND_BODY(push_vocabulary,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         auto options = QTRY(account::RestOptions::from_environment());
                         // The words argument is read as a list of texts.
                         QTRY(account::push_vocabulary(options, settings_file(c),
                                                       args.text_list("words")));
                         return Json(nullptr);
                     });

QUILLON_COMMAND_BODY(start_desktop_auth,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Ordered> {
                         // start_desktop_auth takes the app by reference, so without one the
                         // command fails before reading the environment.
                         if (!c.app)
                             return fail("The application is not ready");
                         auto rest = QTRY(account::RestOptions::from_environment());
                         account::DesktopAuthOptions options;
                         // Only the base URL is taken from the REST options; the sign-in page is
                         // opened with the system's handler.
                         options.base_url = rest.base_url;
                         options.open_url = shell::open_with_system;
                         return account::start_desktop_auth(*c.app, settings_file(c), options);
                     });

QUILLON_COMMAND_BODY(cancel_desktop_auth,
                     [](const CommandArgs&, const CommandContext&) -> Result<Json> {
                         // Takes no arguments and always answers with a JSON null.
                         account::cancel_desktop_auth();
                         return Json(nullptr);
                     });

} // namespace quillon
