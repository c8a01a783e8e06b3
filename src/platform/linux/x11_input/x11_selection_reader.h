#pragma once

// Reads the text of the CLIPBOARD (or PRIMARY) selection from whichever client owns it: a
// ConvertSelection round trip on a connection of the caller's, with incremental (INCR) transfers
// for large texts.

#include "platform/linux/x11_input/x11_connection.h"
#include "util/result.h"

#include <chrono>
#include <optional>
#include <string>

namespace quillon::x11 {

// How long one step of a read (the answer, or the next chunk) may take before the read gives up.
inline constexpr std::chrono::milliseconds kReadStepLimit{1000};

// The clipboard's text in UTF-8, through a requestor window of `connection` made for this read
// alone. Nothing when no client owns the clipboard, when the owner offers no text, or when it
// does not answer in time.
Result<std::optional<std::string>>
read_clipboard_text(Connection& connection, std::chrono::milliseconds step_limit = kReadStepLimit);
// The same for PRIMARY, the text selected last.
Result<std::optional<std::string>>
read_primary_text(Connection& connection, std::chrono::milliseconds step_limit = kReadStepLimit);

} // namespace quillon::x11
