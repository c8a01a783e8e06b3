/*
 * Splits hot-key texts at a separator and trims white space from both ends by decoding UTF-8
 * forward from the start and backward from the end, stopping at the first non-space or malformed
 * sequence.
 */
#include "system/hotkey_text.h"


namespace quillon::hotkey {

namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Length in bytes of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    return 0;
}

// Decodes the sequence that starts at `pos`; nullopt-like 0xFFFFFFFF when it is malformed.
constexpr char32_t kInvalid = 0xffffffff;
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
    if (len == 0 || pos + len > text.size())
        return kInvalid;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    if (len == 1)
        return byte(0);
    // The lead byte keeps 7 - len payload bits; for U+3000 the bytes E3 80 80 give 0x03, then
    // 0xC0, then 0x3000.
    char32_t c = byte(0) & (0x7f >> len);
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return kInvalid;
        c = (c << 6) | (byte(i) & 0x3f);
    }
    return c;
}

// The start of the UTF-8 sequence that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, so the start found lies at most four bytes
    // before end.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
        --start;
    return start;
}

} // namespace

std::vector<std::string_view> split_parts(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) {
            // Empty text, or a trailing separator, still yields a final empty part: "Ctrl++" gives
            // "Ctrl", "", "".
            parts.push_back(text.substr(begin));
            return parts;
        }
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
        const char32_t c = decode_at(text, begin, len);
        // A malformed sequence stops the forward scan, leaving it in the text.
        if (c == kInvalid || !is_unicode_space(c))
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        const char32_t c = decode_at(text, start, end - start);
        // A start whose lead byte announces a different length than the bytes found, such as a
        // stray continuation byte, stops trimming, so the malformed bytes stay in the result.
        if (c == kInvalid ||
            sequence_length(static_cast<unsigned char>(text[start])) != end - start ||
            !is_unicode_space(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace quillon::hotkey
