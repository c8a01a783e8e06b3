/*
 * Decodes the text of the callback request the way a WHATWG reader would. next_code_point is the
 * one UTF-8 step shared by decode_utf8_lossy and split_white_space: it reports a valid code point
 * or the length of one invalid subpart, which each caller turns into a single U+FFFD. decode_form
 * splits a query into pairs, and decode_form_component percent-decodes each side to bytes before
 * decoding them lossily.
 */
#include "lib/account/callback_text.h"

#include "util/text.h"

#include <cstdint>

namespace quillon::account {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes one code point at `i` of valid UTF-8; gives the number of bytes taken, or the length
// of the maximal invalid subpart (at least 1) with ok = false.
std::size_t next_code_point(std::string_view s, std::size_t i, std::uint32_t& cp, bool& ok) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    ok = false;
    if (b0 < 0x80) {
        cp = b0;
        ok = true;
        return 1;
    }
    std::size_t need;
    // lower and upper bound only the second byte: E0 needs A0..BF (no overlong forms), ED 80..9F
    // (no surrogates), F0 90..BF and F4 80..8F (nothing above U+10FFFF); later bytes go back to
    // 80..BF.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lower = 0xA0;
        if (b0 == 0xED)
            upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lower = 0x90;
        if (b0 == 0xF4)
            upper = 0x8F;
    } else {
        // C0, C1, F5..FF and a stray continuation byte are each a one-byte invalid subpart.
        return 1;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the input ends here too, e.g. a lone trailing E2
        // returns 1.
        if (i + k >= s.size())
            return k;
        unsigned char b = byte(i + k);
        // The failing byte is not taken: for E2 82 41 this returns 2, so E2 82 becomes one U+FFFD
        // and 41 is read next as "A".
        if (b < lower || b > upper)
            return k;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    ok = true;
    return k;
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string decode_form_component(std::string_view raw) {
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Plus becomes a blank before percent-decoding, so "a+b" gives "a b" while "%2B" gives
        // "+".
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < raw.size() && text::hex_digit_value(raw[i + 1]) >= 0 &&
                   text::hex_digit_value(raw[i + 2]) >= 0) {
            bytes += static_cast<char>(text::hex_digit_value(raw[i + 1]) * 16 +
                                       text::hex_digit_value(raw[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Escapes can produce any bytes, so "%FF" ends up as U+FFFD here.
    return decode_utf8_lossy(bytes);
}

} // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t cp = 0;
        bool ok = false;
        std::size_t taken = next_code_point(bytes, i, cp, ok);
        if (ok)
            out.append(bytes.substr(i, taken));
        else
            out.append(kReplacement);
        i += taken;
    }
    return out;
}

std::vector<std::string> split_white_space(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        bool ok = false;
        std::size_t taken = next_code_point(text, i, cp, ok);
        // White space is tested on decoded code points, so C2 A0 (U+00A0) splits like a blank; an
        // invalid byte adds U+FFFD to the current part instead of splitting it.
        if (ok && is_white_space(cp)) {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        } else if (ok) {
            current.append(text.substr(i, taken));
        } else {
            text::append_utf8(current, 0xFFFD);
        }
        i += taken;
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pieces from "&&" or a trailing "&" add nothing. A piece without "=" gets an empty
        // value, so "a=1&&b&c=x=y" gives (a,1), (b,""), (c,"x=y").
        if (piece.empty())
            continue;
        std::size_t eq = piece.find('=');
        std::string_view name = piece.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return pairs;
}

} // namespace quillon::account
