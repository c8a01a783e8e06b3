#pragma once

// The bridge carries nlohmann::json; the records render as ordered_json in their file's order.

#include <nlohmann/json.hpp>

namespace quillon::commands {

inline nlohmann::json to_reply(const nlohmann::ordered_json& value) {
    return nlohmann::json::parse(value.dump());
}

} // namespace quillon::commands
