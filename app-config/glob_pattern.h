#pragma once

// Window-label patterns of the permission table: '*' matches any run of characters, '?' any one
// character, '\' makes the next character literal. A trailing '\' does not parse.

#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillon::app_config {

class GlobPattern {
public:
    static Result<GlobPattern> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

private:
    enum class Token { Literal, AnyOne, AnyRun };
    struct Piece {
        Token token;
        char literal; // for Token::Literal
    };
    std::string m_text;
    std::vector<Piece> m_pieces;
};

} // namespace quillon::app_config
