#include "shell/reply_value.h"

namespace quillon::shell {

// Compact; text that is not valid UTF-8 gets replacement characters rather than failing the
// answer.
ReplyValue::ReplyValue(const nlohmann::json& value)
    : m_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}

ReplyValue::ReplyValue(const nlohmann::ordered_json& value)
    : m_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {}

} // namespace quillon::shell
