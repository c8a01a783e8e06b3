#include "config/json_scan.h"
#include "config/json_text.h"
#include "util/json_escape.h"

#include <charconv>
#include <cmath>

namespace quillon::json {
namespace {

// The escape of a quotation mark, a backslash or a control character inside a string.
void append_string_escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\t':
        out += "\\t";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\r':
        out += "\\r";
        break;
    default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
}

} // namespace

void append_ascii_string(std::string& out, std::string_view text) {
    out += '"';
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run_end = static_cast<std::size_t>(ascii_run_end(begin + i, end) - begin);
        out.append(begin + i, run_end - i);
        i = run_end;
        if (i == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i = util::append_escaped_character(out, text, i);
            continue;
        }
        // A quotation mark, a backslash or a control character: escaped as append_string does.
        append_string_escape(out, c);
        ++i;
    }
    out += '"';
}

void append_string(std::string& out, std::string_view text) {
    out += '"';
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most of a text stands as it is: skip to the next byte that needs an escape.
        i = static_cast<std::size_t>(string_run_end(begin + i, end) - begin);
        if (i == text.size())
            break;
        auto c = static_cast<unsigned char>(text[i]);
        out.append(text.substr(run, i - run));
        run = i + 1;
        append_string_escape(out, c);
    }
    out.append(text.substr(run));
    out += '"';
}

void append_float(std::string& out, double value) {
    // JSON has no form for these; a written "NaN" would make the whole file unreadable.
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    std::string_view written(buffer, end - buffer);
    out.append(written);
    if (written.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

} // namespace quillon::json
