#include "config/json_text.h"
#include "util/text.h"

#include <charconv>
#include <unordered_set>

namespace quillon::json {

std::string at(Position where) {
    return " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
}

const char* describe(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Bool:
        return "a boolean";
    case Value::Kind::Number:
        return "a number";
    case Value::Kind::String:
        return "a string";
    case Value::Kind::Array:
        return "an array";
    case Value::Kind::Object:
        return "an object";
    }
    return "a value";
}

namespace {
// Deep nesting would otherwise exhaust the stack of whichever thread reads the file.
constexpr int kMaxDepth = 128;
} // namespace

class Cursor::Parser {
public:
    explicit Parser(std::string_view text)
        : m_text(text) {}

    Result<Value> parse_document() {
        skip_whitespace();
        Value value;
        if (auto parsed = parse_value(value, 0); !parsed)
            return std::move(parsed).error();
        skip_whitespace();
        if (m_pos != m_text.size())
            return error("trailing characters after the value");
        return value;
    }

    // Streaming: containers opened by the cursor, each with whether a member was read yet.
    Result<void> begin_container(char open) {
        skip_whitespace();
        if (at_end() || peek() != open)
            return error(open == '{' ? "expected an object" : "expected an array");
        if (static_cast<int>(m_open.size()) >= kMaxDepth)
            return error("recursion limit exceeded");
        ++m_pos;
        m_open.push_back(false);
        return ok();
    }

    Result<bool> next_in_container(char close) {
        skip_whitespace();
        if (at_end())
            return error(close == '}' ? "unexpected end of input, expected `,` or `}`"
                                      : "unexpected end of input, expected `,` or `]`");
        if (peek() == close) {
            ++m_pos;
            m_open.pop_back();
            return false;
        }
        if (m_open.back()) {
            if (peek() != ',')
                return error(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
            ++m_pos;
            skip_whitespace();
        }
        m_open.back() = true;
        return true;
    }

    Result<bool> next_member(std::string& key, Position& key_where) {
        if (!QTRY(next_in_container('}')))
            return false;
        if (at_end())
            return error("unexpected end of input, expected a key");
        if (peek() != '"')
            return error("expected a key in quotation marks");
        key_where = position();
        key.clear();
        QTRY(parse_string(key));
        skip_whitespace();
        if (at_end() || peek() != ':')
            return error("expected `:`");
        ++m_pos;
        return true;
    }

    Result<void> read(Value& out) {
        skip_whitespace();
        out = Value{};
        return parse_value(out, static_cast<int>(m_open.size()));
    }

    char next_char() {
        skip_whitespace();
        return at_end() ? '\0' : peek();
    }

    Result<void> finish() {
        skip_whitespace();
        if (m_pos != m_text.size())
            return error("trailing characters after the value");
        return ok();
    }

    Position position() const { return {m_line, m_pos - m_line_start + 1}; }

private:
    Error error(std::string_view what) const { return fail(std::string(what) + at(position())); }

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }

    void skip_whitespace() {
        while (!at_end()) {
            char c = peek();
            if (c == '\n') {
                ++m_pos;
                ++m_line;
                m_line_start = m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    bool consume_word(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    Result<void> parse_value(Value& out, int depth) {
        if (at_end())
            return error("unexpected end of input, expected a value");
        out.where = position();
        switch (peek()) {
        case '{':
            return parse_object(out, depth);
        case '[':
            return parse_array(out, depth);
        case '"':
            out.kind = Value::Kind::String;
            return parse_string(out.text);
        case 't':
        case 'f':
        case 'n':
            return parse_literal(out);
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return parse_number(out);
            return error("expected a value");
        }
    }

    Result<void> parse_literal(Value& out) {
        if (consume_word("true")) {
            out.kind = Value::Kind::Bool;
            out.boolean = true;
        } else if (consume_word("false")) {
            out.kind = Value::Kind::Bool;
        } else if (consume_word("null")) {
            out.kind = Value::Kind::Null;
        } else {
            return error("expected a value");
        }
        return ok();
    }

    Result<void> parse_number(Value& out) {
        out.kind = Value::Kind::Number;
        std::size_t start = m_pos;
        if (peek() == '-') {
            out.negative = true;
            ++m_pos;
        }
        std::size_t digits_start = m_pos;
        if (at_end() || !is_digit(peek()))
            return error("invalid number");
        if (peek() == '0') {
            ++m_pos;
        } else {
            while (!at_end() && is_digit(peek()))
                ++m_pos;
        }
        std::size_t digits_end = m_pos;
        bool fraction_or_exponent = false;
        if (!at_end() && peek() == '.') {
            fraction_or_exponent = true;
            ++m_pos;
            if (at_end() || !is_digit(peek()))
                return error("invalid number");
            while (!at_end() && is_digit(peek()))
                ++m_pos;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            fraction_or_exponent = true;
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_pos;
            if (at_end() || !is_digit(peek()))
                return error("invalid number");
            while (!at_end() && is_digit(peek()))
                ++m_pos;
        }
        if (!at_end() && (is_digit(peek()) || peek() == '.'))
            return error("invalid number");
        out.integer_literal = !fraction_or_exponent;
        if (out.integer_literal) {
            auto [ptr, ec] =
                std::from_chars(m_text.data() + digits_start, m_text.data() + digits_end, out.u64);
            (void)ptr;
            out.fits_u64 = ec == std::errc() && (!out.negative || out.u64 == 0);
            if (out.negative && out.u64 == 0)
                out.negative = false; // "-0" is zero, not a negative count
        }
        std::string_view literal = m_text.substr(start, m_pos - start);
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), out.f64);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            // Too small to represent reads as zero; too large is an error.
            auto exponent = literal.find_first_of("eE");
            if (exponent == std::string_view::npos || exponent + 1 >= literal.size() ||
                literal[exponent + 1] != '-')
                return fail("number out of range" + at(out.where));
            out.f64 = out.negative ? -0.0 : 0.0;
        }
        return ok();
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    Result<void> parse_string(std::string& out) {
        ++m_pos; // opening quotation mark
        for (;;) {
            std::size_t run = m_pos;
            while (!at_end() && peek() != '"' && peek() != '\\' &&
                   static_cast<unsigned char>(peek()) >= 0x20)
                ++m_pos;
            out.append(m_text.substr(run, m_pos - run));
            if (at_end())
                return error("unexpected end of input inside a string");
            char c = peek();
            if (c == '"') {
                ++m_pos;
                return ok();
            }
            if (c != '\\')
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            ++m_pos;
            if (at_end())
                return error("unexpected end of input inside a string");
            char e = peek();
            ++m_pos;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (auto escaped = parse_unicode_escape(out); !escaped)
                    return escaped;
                break;
            default:
                --m_pos;
                return error("invalid escape");
            }
        }
    }

    Result<std::uint32_t> parse_hex4() {
        if (m_text.size() - m_pos < 4)
            return error("unexpected end of input in a hex escape");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_pos + i];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                return error("invalid hex escape");
        }
        m_pos += 4;
        return value;
    }

    Result<void> parse_unicode_escape(std::string& out) {
        std::uint32_t code = QTRY(parse_hex4());
        if (code >= 0xDC00 && code <= 0xDFFF)
            return error("lone trailing surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (!consume_word("\\u"))
                return error("lone leading surrogate in hex escape");
            std::uint32_t low = QTRY(parse_hex4());
            if (low < 0xDC00 || low > 0xDFFF)
                return error("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, code);
        return ok();
    }

    Result<void> parse_array(Value& out, int depth) {
        if (depth >= kMaxDepth)
            return error("recursion limit exceeded");
        out.kind = Value::Kind::Array;
        ++m_pos;
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++m_pos;
            return ok();
        }
        for (;;) {
            skip_whitespace();
            Member& item = out.children.emplace_back();
            QTRY(parse_value(item.value, depth + 1));
            skip_whitespace();
            if (at_end())
                return error("unexpected end of input, expected `,` or `]`");
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return ok();
            }
            return error("expected `,` or `]`");
        }
    }

    Result<void> parse_object(Value& out, int depth) {
        if (depth >= kMaxDepth)
            return error("recursion limit exceeded");
        out.kind = Value::Kind::Object;
        ++m_pos;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++m_pos;
            return ok();
        }
        // Entries of the history hold four keys: one allocation instead of three.
        out.children.reserve(4);
        // Small objects (every record's) are checked by a scan; big unknown ones by a set.
        std::unordered_set<std::string> seen;
        for (;;) {
            skip_whitespace();
            if (at_end())
                return error("unexpected end of input, expected a key");
            if (peek() != '"')
                return error("expected a key in quotation marks");
            Position key_where = position();
            std::string key;
            QTRY(parse_string(key));
            if (is_duplicate(out, seen, key))
                return fail("duplicate key `" + key + "`" + at(key_where));
            skip_whitespace();
            if (at_end() || peek() != ':')
                return error("expected `:`");
            ++m_pos;
            skip_whitespace();
            Member& member = out.children.emplace_back();
            member.key = std::move(key);
            member.key_where = key_where;
            QTRY(parse_value(member.value, depth + 1));
            skip_whitespace();
            if (at_end())
                return error("unexpected end of input, expected `,` or `}`");
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return ok();
            }
            return error("expected `,` or `}`");
        }
    }

    static bool is_duplicate(const Value& object, std::unordered_set<std::string>& seen,
                             const std::string& key) {
        constexpr std::size_t kScanLimit = 16;
        const auto& members = object.children;
        if (members.size() < kScanLimit) {
            for (const auto& m : members)
                if (m.key == key)
                    return true;
            return false;
        }
        if (seen.empty())
            for (const auto& m : members)
                seen.insert(m.key);
        return !seen.insert(key).second;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::size_t m_line_start = 0;
    std::vector<bool> m_open;
};

Result<Value> parse(std::string_view text) {
    return Cursor::Parser(text).parse_document();
}

Cursor::Cursor(std::string_view text)
    : m_parser(std::make_unique<Parser>(text)) {}
Cursor::~Cursor() = default;
Position Cursor::position() const {
    return m_parser->position();
}
char Cursor::next_char() {
    return m_parser->next_char();
}
Result<void> Cursor::begin_object() {
    return m_parser->begin_container('{');
}
Result<bool> Cursor::next_member(std::string& key, Position& key_where) {
    return m_parser->next_member(key, key_where);
}
Result<void> Cursor::begin_array() {
    return m_parser->begin_container('[');
}
Result<bool> Cursor::next_item() {
    return m_parser->next_in_container(']');
}
Result<void> Cursor::read(Value& out) {
    return m_parser->read(out);
}
Result<void> Cursor::finish() {
    return m_parser->finish();
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t min;
        std::uint32_t code;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (cc & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

} // namespace quillon::json
