// The commands on history.json and usage.json. They never fail: the records read as empty or
// zero when unreadable, and their writes drop failures.

#include "config/history.h"
#include "config/record_json.h"
#include "config/usage.h"
#include "lib/command_registry.h"
#include "lib/commands/history_reply.h"

#include <chrono>

namespace quillon {
namespace {
using Json = nlohmann::json;
} // namespace

QUILLON_COMMAND_BODY(get_history,
                     [](const CommandArgs&, const CommandContext& c) -> Result<shell::ReplyValue> {
                         // One read of the file, one pass writing the reply the page receives.
                         const auto history = HistoryFile::load(history_path(c.app.get()));
                         return shell::ReplyValue::from_ascii_text(
                             commands::history_reply_text(history.entries));
                     });

QUILLON_COMMAND_BODY(delete_history_entry,
                     [](const CommandArgs& args, const CommandContext& c) -> Result<Json> {
                         history::delete_entry(history_path(c.app.get()), args.u64("id"));
                         return Json(nullptr);
                     });

QUILLON_COMMAND_BODY(clear_history,
                     [](const CommandArgs&, const CommandContext& c) -> Result<Json> {
                         // Written without reading: a damaged file is cleared as well.
                         HistoryFile{}.save(history_path(c.app.get()));
                         return Json(nullptr);
                     });

QUILLON_COMMAND_BODY(get_usage,
                     [](const CommandArgs&,
                        const CommandContext& c) -> Result<nlohmann::ordered_json> {
                         auto stats = UsageStats::load_from_file(usage_path(c.app.get()));
                         // Today's figures start at 0 on a new day; the file keeps its values until
                         // the next dictation. The five keys stay in the file's order.
                         return to_json(usage::as_of(stats, std::chrono::system_clock::now()));
                     });

} // namespace quillon
