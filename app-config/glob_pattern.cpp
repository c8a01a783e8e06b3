/*
 * Compiles a window-label pattern into a list of pieces and matches labels against it. `compile`
 * resolves escapes once, so `matches` sees only literals, single-character wildcards and runs.
 */
#include "app-config/glob_pattern.h"

namespace quillon::app_config {

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    GlobPattern glob;
    glob.m_text = std::string(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        switch (pattern[i]) {
        case '*':
            glob.m_pieces.push_back({Token::AnyRun, 0});
            break;
        case '?':
            glob.m_pieces.push_back({Token::AnyOne, 0});
            break;
        case '\\':
            // The pre-increment skips the backslash; if the backslash was the last character, as
            // in "main\", nothing is left to escape.
            if (++i == pattern.size())
                return fail("invalid window pattern: " + std::string(pattern));
            glob.m_pieces.push_back({Token::Literal, pattern[i]});
            break;
        default:
            glob.m_pieces.push_back({Token::Literal, pattern[i]});
        }
    }
    return glob;
}

bool GlobPattern::matches(std::string_view text) const {
    // Greedy matching with one back-track point: linear in practice for window labels.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string::npos, star_text = 0;
    while (t < text.size()) {
        if (p < m_pieces.size() &&
            (m_pieces[p].token == Token::AnyOne ||
             (m_pieces[p].token == Token::Literal && m_pieces[p].literal == text[t]))) {
            ++p;
            ++t;
        } else if (p < m_pieces.size() && m_pieces[p].token == Token::AnyRun) {
            // The star's position and the text position are remembered, and the star first matches
            // nothing.
            star = p++;
            star_text = t;
        } else if (star != std::string::npos) {
            // After a mismatch behind a star, the star absorbs one more character and the pieces
            // after it are retried. For "m*n" against "main": 'm' matches, the star is recorded at
            // t=1, 'n' fails on 'a' and on 'i', then matches the last 'n', and t reaches 4 with p
            // at the end.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (p < m_pieces.size() && m_pieces[p].token == Token::AnyRun)
        ++p;
    return p == m_pieces.size();
}

} // namespace quillon::app_config
