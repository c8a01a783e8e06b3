/*
 * Delivers one reply per command through a shared State. The first resolve or reject sends its
 * answer and later calls are dropped. When the last owner lets the State go unanswered, its
 * destructor sends a failure that names the command.
 */
#include "shell/command_resolver.h"

#include <atomic>

namespace quillon::shell {

struct CommandResolver::State {
    Send send;
    std::string what;
    std::atomic<bool> done{false};

    void answer(bool ok, ReplyValue value) {
        // exchange checks and claims the reply in one step, so two threads answering at once still
        // send only once.
        if (done.exchange(true))
            return;
        send(ok, std::move(value));
    }
    ~State() {
        // For example, with what set to "save", the reply is a failure carrying "save ended
        // without an answer".
        if (!done.load())
            send(false, ReplyValue(nlohmann::json(what + " ended without an answer")));
    }
};

CommandResolver::CommandResolver(Send send, std::string what)
    : m_state(std::make_shared<State>()) {
    m_state->send = std::move(send);
    m_state->what = std::move(what);
}

void CommandResolver::resolve(ReplyValue value) const {
    m_state->answer(true, std::move(value));
}

void CommandResolver::reject(std::string message) const {
    m_state->answer(false, ReplyValue(nlohmann::json(std::move(message))));
}

bool CommandResolver::answered() const {
    return m_state->done.load();
}

} // namespace quillon::shell
