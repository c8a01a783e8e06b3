#pragma once

// Typed reading of the members of a record's object, with messages that name the key, what was
// expected and where the value stands.

#include "config/json_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::json {

Error type_error(const Value& value, std::string_view expected, std::string_view key);
Error missing_key(const Value& object, std::string_view key);

Result<std::string> read_string(const Member& member);
Result<std::optional<std::string>> read_optional_string(const Member& member);
Result<std::vector<std::string>> read_string_list(const Member& member);
Result<bool> read_bool(const Member& member);
// A plain non-negative integer (no fraction, no exponent) of at most `max`.
Result<std::uint64_t> read_unsigned(const Member& member, std::uint64_t max = UINT64_MAX);
Result<std::uint64_t> read_unsigned(const Value& value, std::string_view key,
                                    std::uint64_t max = UINT64_MAX);
// Any number; an integer reads as the same whole number.
Result<double> read_number(const Member& member);
Result<double> read_number(const Value& value, std::string_view key);
// The value must be an object; `what` names it in the message.
Result<void> expect_object(const Value& value, std::string_view what);

} // namespace quillon::json
