#pragma once

// The reply of get_history as JSON text, written in one pass straight from the loaded entries:
// newest first, each entry with its keys in the record's order (id, text, durationSecs,
// createdAt), durationSecs in its float form (3 seconds is 3.0) and the texts in ASCII (other
// characters as escapes), ready for the page as it is. A history of a hundred
// thousand entries would otherwise be built as a tree first and then written out.

#include "config/history.h"

#include <string>
#include <vector>

namespace quillon::commands {

// `entries` in file order (oldest first), as HistoryFile holds them.
std::string history_reply_text(const std::vector<HistoryEntry>& entries);

} // namespace quillon::commands
