#pragma once

// The one answer of a page's call. Copies share the call; the first answer wins and later ones
// are dropped, and a call whose last copy goes away unanswered is rejected, so that the page's
// promise always settles exactly once. Safe to use from any thread.

#include "shell/reply_value.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

namespace quillon::shell {

class CommandResolver {
public:
    // `send` delivers the answer: (true, value) or (false, the error text as a JSON string). It
    // is called once, on whatever thread answers.
    using Send = std::function<void(bool ok, ReplyValue value)>;
    explicit CommandResolver(Send send, std::string what = "The call");

    void resolve(ReplyValue value) const;
    // Any other value a JSON value is made of: a text, a number, a boolean, null, a list.
    template <typename T>
    requires(!std::is_convertible_v<T, ReplyValue> &&
             std::is_constructible_v<nlohmann::json, T>) void resolve(T&& value) const {
        resolve(ReplyValue(nlohmann::json(std::forward<T>(value))));
    }
    void reject(std::string message) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quillon::shell
