#include "core/app.h"

#include <nlohmann/json.hpp>

namespace quillon {

std::string QuillonApp::start_message(const AppSettings& settings, bool for_log) {
    // nlohmann::json keeps object keys in a std::map, so dump() writes them in ascending byte
    // order, compactly.
    nlohmann::json message = nlohmann::json::object();
    message["engine"] = settings.stt_engine;
    if (!settings.prompt_words.empty())
        message["hotwords"] = settings.prompt_words;
    if (settings.post_process || settings.translate_to)
        message["postProcess"] = true;
    if (settings.desktop_token)
        message["token"] = for_log ? std::string("***") : "Bearer " + *settings.desktop_token;
    if (settings.translate_to)
        message["translateTo"] = *settings.translate_to;
    message["type"] = "start";
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace quillon
