#pragma once

// The one answer of a page's call. Copies share the call; the first answer wins and later ones
// are dropped, and a call whose last copy goes away unanswered is rejected, so that the page's
// promise always settles exactly once. Safe to use from any thread.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace quillon::shell {

class CommandResolver {
public:
    // `send` delivers the answer: (true, value) or (false, error text). It is called once, on
    // whatever thread answers.
    using Send = std::function<void(bool ok, nlohmann::json value)>;
    explicit CommandResolver(Send send, std::string what = "The call");

    void resolve(nlohmann::json value) const;
    void reject(std::string message) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quillon::shell
