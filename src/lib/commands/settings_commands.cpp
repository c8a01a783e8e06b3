// The commands that read and change settings.json. Every change is one load-change-save cycle:
// a file that cannot be read is replaced by the defaults, and a failed save is the error.

#include "config/history.h"
#include "config/record_json.h"
#include "config/settings.h"
#include "lib/command_registry.h"
#include "lib/commands/prompt_words.h"

#include <fmt/format.h>

namespace quillon {
namespace {

using Json = nlohmann::json;

Result<Json> change_settings(const CommandContext& c,
                             const std::function<void(AppSettings&)>& change) {
    QTRY(settings::update(settings_path(c.app.get()), change));
    return Json(nullptr);
}

} // namespace

QUILLON_COMMAND_BODY(get_settings,
                     [](const CommandArgs&,
                        const CommandContext& c) -> Result<nlohmann::ordered_json> {
                         auto settings =
                             QTRY(AppSettings::load_from_file(settings_path(c.app.get())));
                         // The service token stays on the native side: no page needs it, and a page
                         // is the one place where a script could read it. The key stays, so the
                         // record keeps its eleven keys (in the file's order).
                         settings.desktop_token.reset();
                         return to_json(settings);
                     });

QUILLON_COMMAND_BODY(set_stt_engine,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         auto engine = args.text("engine");
                         if (engine != "doubao" && engine != "elevenlabs")
                             return fail(fmt::format("Invalid engine: {}", engine));
                         return change_settings(c, [&](AppSettings& s) { s.stt_engine = engine; });
                     });

QUILLON_COMMAND_BODY(set_post_process,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         bool enabled = args.boolean("enabled");
                         return change_settings(c,
                                                [&](AppSettings& s) { s.post_process = enabled; });
                     });

QUILLON_COMMAND_BODY(set_prompt_words,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         auto words = commands::clean_prompt_words(args.text_list("words"));
                         return change_settings(c, [&](AppSettings& s) { s.prompt_words = words; });
                     });

QUILLON_COMMAND_BODY(set_translate_to,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         auto lang = args.nullable_text("lang");
                         return change_settings(c, [&](AppSettings& s) { s.translate_to = lang; });
                     });

QUILLON_COMMAND_BODY(
    set_history_retention, [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
        auto retention = args.text("retention");
        QTRY(change_settings(c, [&](AppSettings& s) { s.history_retention = retention; }));
        // Pruned only once the new setting is on disk, so the history never runs ahead of it.
        history::prune(history_path(c.app.get()), history::retention_age_secs(retention));
        return Json(nullptr);
    });

QUILLON_COMMAND_BODY(logout_user, [](const CommandArgs&, const CommandContext& c) -> Result<Json> {
    // Saving with no token also removes it from the credential store, also when the stored
    // token could not be read: a sign-out that left the entry would not be one.
    QTRY(settings::update_account(settings_path(c.app.get()), [](AppSettings& s) {
        s.desktop_token.reset();
        s.user_name.reset();
        s.user_phone.reset();
        s.user_image.reset();
    }));
    return Json(nullptr);
});

} // namespace quillon
