#pragma once

// The records as the command bridge answers them: the same keys in the same order and the same
// number forms as their files (durationSecs as a float, so that 3 seconds reads 3.0).

#include "config/history.h"
#include "config/settings.h"
#include "config/usage.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace quillon {

// All eleven keys, the token included as the record holds it; the caller decides what a page
// may see.
nlohmann::ordered_json to_json(const AppSettings& settings);
nlohmann::ordered_json to_json(const HistoryEntry& entry);
nlohmann::ordered_json to_json(const std::vector<HistoryEntry>& entries);
nlohmann::ordered_json to_json(const UsageStats& stats);

} // namespace quillon
