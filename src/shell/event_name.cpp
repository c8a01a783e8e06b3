/*
 * Each character is checked against a fixed ASCII set, so an empty name is refused, and so is any
 * other byte, which includes every byte of a non-ASCII UTF-8 character; the error quotes the whole
 * name.
 */
#include "shell/event_name.h"

#include <string>

namespace quillon::shell {

Result<void> check_event_name(std::string_view name) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    };
    if (name.empty())
        return fail("Invalid event name: the name is empty");
    for (char c : name)
        if (!allowed(c))
            return fail("Invalid event name `" + std::string(name) +
                        "`: only letters, digits, '-', '/', ':' and '_' are allowed");
    return ok();
}

} // namespace quillon::shell
