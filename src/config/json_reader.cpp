/*
 * Reads JSON text either whole, into a tree of Value and Member, or piece by piece through Cursor,
 * whose methods all forward to one Parser holding the byte offset, the line and the line's start.
 * parse_document and Cursor::read both go through parse_value, which recurses into objects and
 * arrays up to kMaxDepth. Streaming goes begin_object or begin_array, then next_member or
 * next_item in a loop with one value read after each true, then finish at the top level. take and
 * take_unsigned consume nothing when they return false, while take_number and take_string may
 * leave the cursor moved, which mark and rewind undo. is_valid_utf8 checks encoding apart from
 * parsing.
 */
#include "config/json_scan.h"
#include "config/json_text.h"
#include "util/text.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon::json {

// The column is counted in bytes from the line's start, so a character of several UTF-8 bytes
// advances it by more than one.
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
    // Reached only when `kind` holds a value outside the listed enumerators.
    return "a value";
}

namespace {
// Deep nesting would otherwise exhaust the stack of whichever thread reads the file.
constexpr int kMaxDepth = 128;

// The records are mostly string contents and indentation: both are scanned sixteen bytes at a
// time (SSE2, which every x86-64 processor has) or eight (plain 64-bit arithmetic elsewhere),
// falling back to single bytes only where something needs a look.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// memcpy reads the eight bytes at any alignment without breaking aliasing rules; the caller must
// make sure eight bytes remain.
std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

#if !defined(__SSE2__)
// The high bit of each byte of `w` that is zero, and of no other (no carries between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t w) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // For a zero byte, 0x00 + 0x7F gives 0x7F and the negation leaves 0x80; for 0x20, 0x20 + 0x7F
    // gives 0x9F, whose high bit is cleared by the negation; for 0x80, the `| w` sets the high
    // bit, so it is cleared too.
    return ~(((w & kLow7) + kLow7) | w | kLow7);
}
#endif

// The first byte from `p` on that is not a space; `end` when there is none.
const char* spaces_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // cmpeq marks spaces with 0xFF and movemask takes one bit per byte; inverting and keeping
        // the low sixteen bits marks the other bytes. For "  x", bit 2 is the lowest set bit, so
        // the result is p + 2.
        unsigned others =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) & 0xFFFF;
        if (others)
            return p + std::countr_zero(others);
        p += 16;
    }
#else
    // Only on little-endian machines is the first byte in the lowest bits, so that countr_zero / 8
    // gives its index; other machines use the byte loop alone.
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            // XOR with all spaces turns each space into a zero byte, which zero_bytes flags; the
            // inversion keeps the flags of the other bytes. A non-space at byte 3 sets bit 31, and
            // 31 / 8 is 3.
            std::uint64_t others = ~zero_bytes(load8(p) ^ (kOnes * ' ')) & (kOnes * 0x80);
            if (others)
                return p + std::countr_zero(others) / 8;
            p += 8;
        }
    }
#endif
    // Handles the tail shorter than a block, or the whole text when neither block loop applies.
    while (p != end && *p == ' ')
        ++p;
    return p;
}

// The first byte from `p` on that is not ASCII; `end` when there is none.
const char* ascii_end(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // movemask takes the high bit of each byte, which is set exactly for bytes of 0x80 and
        // above.
        if (int mask = _mm_movemask_epi8(v))
            return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    // Stops at the first word with any high bit set; the byte loop below then finds which byte it
    // is.
    while (end - p >= 8 && (load8(p) & (kOnes * 0x80)) == 0)
        p += 8;
    while (p != end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

class Cursor::Parser {
public:
    // Only pointers into `text` are kept, so the text must outlive the Parser and any Cursor that
    // owns one.
    explicit Parser(std::string_view text)
        : m_begin(text.data())
        , m_end(text.data() + text.size()) {}

    // A document is exactly one value with optional whitespace around it; "1 2" fails with
    // "trailing characters after the value".
    Result<Value> parse_document() {
        skip_whitespace();
        Value value;
        if (auto parsed = parse_value(value, 0); !parsed)
            return std::move(parsed).error();
        skip_whitespace();
        if (!at_end())
            return error("trailing characters after the value");
        return value;
    }

    // Streaming: containers opened by the cursor, each with whether a member was read yet.
    Result<void> begin_container(char open) {
        skip_whitespace();
        if (at_end() || peek() != open)
            return error(open == '{' ? "expected an object" : "expected an array");
        // The same limit as parse_value's, and read passes m_depth on, so values read inside
        // streamed containers count those containers too; the check also keeps m_has_member in
        // bounds.
        if (m_depth >= kMaxDepth)
            return error("recursion limit exceeded");
        ++m_pos;
        // The new container has no member yet, so the first next_in_container call requires no
        // comma.
        m_has_member[m_depth++] = false;
        return ok();
    }

    // Requires a container opened by begin_container, and the previous member's value to have been
    // read, else the comma check meets that value. For "[1,2]": the first call sees '1' and
    // returns true, the second consumes ',' and returns true, the third consumes ']', closes the
    // level and returns false.
    Result<bool> next_in_container(char close) {
        skip_whitespace();
        if (at_end())
            return error(close == '}' ? "unexpected end of input, expected `,` or `}`"
                                      : "unexpected end of input, expected `,` or `]`");
        if (peek() == close) {
            ++m_pos;
            --m_depth;
            return false;
        }
        bool& has_member = m_has_member[m_depth - 1];
        if (has_member) {
            if (peek() != ',')
                return error(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
            ++m_pos;
            skip_whitespace();
        }
        has_member = true;
        return true;
    }

    Result<bool> next_member(std::string_view& key, Position& key_where) {
        // The object's closing brace ends the loop with false, and the container's level is
        // already popped.
        if (!QTRY(next_in_container('}')))
            return false;
        if (at_end())
            return error("unexpected end of input, expected a key");
        if (peek() != '"')
            return error("expected a key in quotation marks");
        key_where = position();
        // The key view points either into the text or into m_key, which the next key containing
        // escapes overwrites; streamed keys are not checked for duplicates here, unlike
        // parse_object's.
        key = QTRY(parse_string_view(m_key));
        skip_whitespace();
        if (at_end() || peek() != ':')
            return error("expected `:`");
        // The cursor stays just after ':', before any whitespace, where the caller reads the
        // value.
        ++m_pos;
        return true;
    }

    Result<void> read(Value& out) {
        skip_whitespace();
        // reset clears what a previous read left, so `out` can be reused across members without
        // reallocating its top level.
        reset(out);
        return parse_value(out, m_depth);
    }

    Result<void> read_string(std::string& out) {
        skip_whitespace();
        if (at_end() || peek() != '"')
            return error("expected a string");
        out.clear();
        return parse_string(out);
    }

    char next_char() {
        skip_whitespace();
        // '\0' stands for the end of input; nothing is consumed beyond whitespace.
        return at_end() ? '\0' : peek();
    }

    Result<void> finish() {
        skip_whitespace();
        if (!at_end())
            return error("trailing characters after the value");
        return ok();
    }

    // Example: with m_pos 5 on a line that starts at offset 3, the column is 3.
    Position position() const { return {m_line, m_pos - m_line_start + 1}; }

    // All three fields are captured, so rewinding restores line numbers and columns as well as the
    // offset.
    Cursor::Mark mark() const { return {m_pos, m_line, m_line_start}; }
    void rewind(Cursor::Mark mark) {
        m_pos = mark.pos;
        m_line = mark.line;
        m_line_start = mark.line_start;
    }

    bool take(const Cursor::Exact& exact) {
        const std::string_view bytes = exact.bytes;
        if (static_cast<std::size_t>(m_end - here()) < bytes.size() ||
            std::memcmp(here(), bytes.data(), bytes.size()) != 0)
            return false;
        // The line start is set before m_pos advances, so after_last_line counts from the start of
        // `bytes`: for "{\n  " it would be 1 line and an offset of 2.
        if (exact.lines > 0) {
            m_line += exact.lines;
            m_line_start = m_pos + exact.after_last_line;
        }
        m_pos += bytes.size();
        return true;
    }

    // Does not skip whitespace, so the caller positions the cursor first, as next_char does;
    // negative numbers return false, since the first byte must be a digit.
    bool take_unsigned(std::uint64_t& out) {
        const char* p = here();
        if (p == m_end || !is_digit(*p))
            return false;
        const char* end = p + 1;
        std::uint64_t value = static_cast<unsigned>(*p - '0');
        // A leading '0' is read alone; for "01" the check below then sees a digit and refuses the
        // text.
        if (*p != '0') {
            // Up to 19 digits always fit in 64 bits.
            const char* limit = m_end - p > 19 ? p + 19 : m_end;
            for (; end != limit && is_digit(*end); ++end)
                value = value * 10 + static_cast<unsigned>(*end - '0');
        }
        // On false the cursor has not moved; other bytes such as "12x" are accepted, leaving 'x'
        // to the container's separator check.
        if (end != m_end && (is_digit(*end) || *end == '.' || *end == 'e' || *end == 'E'))
            return false; // a longer number, or not a plain integer: the general reader decides
        out = value;
        move_to(end);
        return true;
    }

    bool take_number(double& out) {
        if (at_end() || (peek() != '-' && !is_digit(peek())))
            return false;
        reset(m_number);
        m_number.where = position();
        // On failure parse_number may already have moved the cursor and its message is dropped;
        // callers restore the position with mark and rewind.
        if (!parse_number(m_number))
            return false;
        out = m_number.f64;
        return true;
    }

    bool take_string(std::string& out) {
        if (at_end() || peek() != '"')
            return false;
        out.clear();
        // The error message is dropped, and a failing parse_string leaves the cursor where the
        // fault was.
        return static_cast<bool>(parse_string(out));
    }

private:
    Error error(std::string_view what) const { return fail(std::string(what) + at(position())); }

    bool at_end() const { return m_begin + m_pos == m_end; }
    // Callers check at_end first, since m_begin[m_pos] at the end lies past the text.
    char peek() const { return m_begin[m_pos]; }
    const char* here() const { return m_begin + m_pos; }
    void move_to(const char* p) { m_pos = static_cast<std::size_t>(p - m_begin); }

    // A value to be read again keeps the storage of its text and children.
    static void reset(Value& v) {
        v.kind = Value::Kind::Null;
        v.boolean = v.integer_literal = v.negative = v.fits_u64 = false;
        v.u64 = 0;
        v.f64 = 0;
        v.text.clear();
        // Clearing children destroys the members themselves; only the vector's own storage is
        // kept.
        v.children.clear();
        v.where = {};
    }

    // Skips JSON's four whitespace bytes; only '\n' starts a new line, so a bare '\r' leaves the
    // line count unchanged.
    void skip_whitespace() {
        const char* p = here();
        while (p != m_end) {
            char c = *p;
            if (c == ' ') {
                // After one space, spaces_end looks for more in blocks, which pays off on
                // indentation.
                p = spaces_end(p + 1, m_end);
            } else if (c == '\n') {
                ++p;
                ++m_line;
                m_line_start = static_cast<std::size_t>(p - m_begin);
            } else if (c == '\t' || c == '\r') {
                ++p;
            } else {
                break;
            }
        }
        move_to(p);
    }

    // Nothing checks the byte after the word, so "trueX" consumes "true" and leaves 'X' for the
    // caller's separator check to reject.
    bool consume_word(std::string_view word) {
        if (static_cast<std::size_t>(m_end - here()) < word.size() ||
            std::memcmp(here(), word.data(), word.size()) != 0)
            return false;
        m_pos += word.size();
        return true;
    }

    Result<void> parse_value(Value& out, int depth) {
        if (at_end())
            return error("unexpected end of input, expected a value");
        // The position is recorded before any byte is consumed, so messages about the value point
        // at its first byte.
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
            // All three letters go to parse_literal, which tries every word, so "nope" fails there
            // with "expected a value".
            return parse_literal(out);
        default:
            if (peek() == '-' || is_digit(peek()))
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

    Error invalid_number_at(const char* p) {
        // The cursor moves to the offending byte so the message's column points at it.
        move_to(p);
        return error("invalid number");
    }

    const char* digits_end(const char* p) const {
        while (p != m_end && is_digit(*p))
            ++p;
        return p;
    }

    Result<void> parse_number(Value& out) {
        out.kind = Value::Kind::Number;
        const char* start = here();
        const char* p = start;
        // `negative` is set on `out` straight away, so the later steps only need the magnitude.
        if (*p == '-') {
            out.negative = true;
            ++p;
        }
        // A lone "-", or "-" followed by a non-digit, is invalid.
        if (p == m_end || !is_digit(*p))
            return invalid_number_at(p);
        // The whole part, summed as it is read; `wide` when it takes more than 64 bits.
        std::uint64_t whole = 0;
        bool wide = false;
        // A leading zero takes that digit alone; "012" is then refused below, because a digit
        // follows.
        if (*p == '0') {
            ++p;
        } else {
            const char* digits = p;
            p = digits_end(p);
            // Up to 19 digits always fit; 20 may, as from_chars decides.
            if (p - digits <= 19) {
                for (const char* d = digits; d != p; ++d)
                    whole = whole * 10 + static_cast<unsigned>(*d - '0');
            } else {
                // Twenty or more digits go to from_chars, which fails above 18446744073709551615,
                // the largest 20-digit value that fits.
                wide = std::from_chars(digits, p, whole).ec != std::errc();
            }
        }
        // zero_fraction stays true when there is no fraction at all.
        bool fraction = false, exponent = false, zero_fraction = true;
        if (p != m_end && *p == '.') {
            fraction = true;
            ++p;
            if (p == m_end || !is_digit(*p))
                return invalid_number_at(p);
            for (; p != m_end && is_digit(*p); ++p)
                zero_fraction &= *p == '0';
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            exponent = true;
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (p == m_end || !is_digit(*p))
                return invalid_number_at(p);
            p = digits_end(p);
        }
        // A digit can follow only a leading zero here, and a '.' only a fraction or an exponent,
        // as in "1.2.3" or "1e2.5".
        if (p != m_end && (is_digit(*p) || *p == '.'))
            return invalid_number_at(p);
        move_to(p);
        out.integer_literal = !fraction && !exponent;
        if (out.integer_literal && !wide) {
            out.u64 = whole;
            // "-5" keeps u64 at 5 but has fits_u64 false, so read_unsigned refuses it.
            out.fits_u64 = !out.negative || whole == 0;
        }
        if (!wide && !exponent && zero_fraction) {
            // A whole number of at most 64 bits (written with or without ".0") converts to the
            // same nearest double that reading the literal as a float gives.
            double magnitude = static_cast<double>(whole);
            // Example: "-7.00" has whole 7 and a zero fraction, so f64 is -7.0 without from_chars.
            out.f64 = out.negative ? -magnitude : magnitude;
        } else {
            // Nonzero fractions, exponents and wide integers go to from_chars with the whole
            // literal, sign included.
            std::string_view literal(start, static_cast<std::size_t>(p - start));
            auto [ptr, ec] =
                std::from_chars(literal.data(), literal.data() + literal.size(), out.f64);
            (void)ptr;
            if (ec == std::errc::result_out_of_range) {
                // Too small to represent reads as zero; too large is an error.
                auto e = literal.find_first_of("eE");
                // "1e-400" becomes a signed zero; "1e400", "1e+400" and an integer of 400 digits
                // fail, since no '-' follows their 'e' or they have no 'e'.
                if (e == std::string_view::npos || e + 1 >= literal.size() || literal[e + 1] != '-')
                    return fail("number out of range" + at(out.where));
                out.f64 = out.negative ? -0.0 : 0.0;
            }
        }
        // "-0.0" is not an integer literal and keeps `negative` set.
        if (out.integer_literal && out.negative && out.fits_u64)
            out.negative = false; // "-0" is zero, not a negative count
        return ok();
    }

    // A string at the cursor: a view of the text itself when it holds no escape, else decoded
    // into `buffer` (what the view then shows).
    Result<std::string_view> parse_string_view(std::string& buffer) {
        const char* start = here() + 1;
        const char* run_end = string_run_end(start, m_end);
        // The fast path applies only when the first run ends at the closing quote; otherwise
        // decoding starts again from the opening quote, since the cursor has not moved yet.
        if (run_end != m_end && *run_end == '"') {
            move_to(run_end + 1);
            return std::string_view(start, static_cast<std::size_t>(run_end - start));
        }
        buffer.clear();
        QTRY(parse_string(buffer));
        return std::string_view(buffer);
    }

    Result<void> parse_string(std::string& out) {
        // Each round copies a run of plain bytes, then handles the byte that stopped it.
        const char* p = here() + 1; // after the opening quotation mark
        for (;;) {
            const char* run_end = string_run_end(p, m_end);
            out.append(p, run_end);
            p = run_end;
            if (p == m_end) {
                move_to(p);
                return error("unexpected end of input inside a string");
            }
            if (*p == '"') {
                move_to(p + 1);
                return ok();
            }
            // The run stops only at a quote, a backslash or a control byte, so any other byte here
            // is a raw control character; UTF-8 is copied without being checked.
            if (*p != '\\') {
                move_to(p);
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            }
            ++p;
            if (p == m_end) {
                move_to(p);
                return error("unexpected end of input inside a string");
            }
            char e = *p++;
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
                // parse_unicode_escape works from the cursor, so p is stored before the call and
                // reloaded after it.
                move_to(p);
                if (auto escaped = parse_unicode_escape(out); !escaped)
                    return escaped;
                p = here();
                break;
            default:
                // The cursor is set on the escape letter, so the column points at it.
                move_to(p - 1);
                return error("invalid escape");
            }
        }
    }

    Result<std::uint32_t> parse_hex4() {
        // On failure the cursor stays on the first hex digit.
        if (static_cast<std::size_t>(m_end - here()) < 4)
            return error("unexpected end of input in a hex escape");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = text::hex_digit_value(here()[i]);
            if (digit < 0)
                return error("invalid hex escape");
            // Each digit shifts in four bits: "00e9" gives 0xE9.
            value = (value << 4) | static_cast<std::uint32_t>(digit);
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
        // An empty array is handled before the loop; "[1,]" fails in parse_value with "expected a
        // value".
        if (!at_end() && peek() == ']') {
            ++m_pos;
            return ok();
        }
        for (;;) {
            skip_whitespace();
            // The item is built in place; on an error the partly filled array stays in `out`.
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
            // The member is added only after its key passes the duplicate check and the ':' is
            // found.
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

    // Under 16 members the keys are compared one by one; at the 16th member the set is filled once
    // with all keys, and each later key is inserted, so the set stays in step with the members.
    // The key being checked is not stored under 16 members, because parse_object adds it as a
    // member afterwards.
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

    const char* m_begin;
    const char* m_end;
    // The offset of the next byte to read, counted from m_begin.
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    // The offset of the current line's first byte; with m_line it gives position().
    std::size_t m_line_start = 0;
    // Containers opened by the cursor: whether each has had a member yet.
    int m_depth = 0;
    // Indexed by m_depth - 1 for the innermost open container.
    bool m_has_member[kMaxDepth] = {};
    std::string m_key; // a key with escapes, decoded
    // Reused by every take_number, so each number does not build a fresh Value.
    Value m_number;    // what take_number reads into
};

Result<Value> parse(std::string_view text) {
    // A fresh Parser each call, so no state from an earlier parse carries over.
    return Cursor::Parser(text).parse_document();
}

Cursor::Cursor(std::string_view text)
    : m_parser(std::make_unique<Parser>(text)) {}
// Defined here, where Parser is complete, as unique_ptr's deleter requires.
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
Result<bool> Cursor::next_member(std::string_view& key, Position& key_where) {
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
Result<void> Cursor::read_string(std::string& out) {
    return m_parser->read_string(out);
}
Result<void> Cursor::finish() {
    return m_parser->finish();
}
Cursor::Mark Cursor::mark() const {
    return m_parser->mark();
}
void Cursor::rewind(Mark mark) {
    m_parser->rewind(mark);
}
bool Cursor::take(const Exact& exact) {
    return m_parser->take(exact);
}
bool Cursor::take_unsigned(std::uint64_t& out) {
    return m_parser->take_unsigned(out);
}
bool Cursor::take_number(double& out) {
    return m_parser->take_number(out);
}
bool Cursor::take_string(std::string& out) {
    return m_parser->take_string(out);
}

// Well-formed UTF-8 only: overlong forms, surrogates, code points above 0x10FFFF and cut-off
// sequences all fail. C0 80 gives code 0, below its minimum 0x80; ED A0 80 gives 0xD800, a
// surrogate.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Runs of ASCII, most of every record, many bytes at a time.
        i = static_cast<std::size_t>(ascii_end(text.data() + i, text.data() + n) - text.data());
        if (i == n)
            break;
        auto c = static_cast<unsigned char>(text[i]);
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
            // A continuation byte (10xxxxxx) or a byte from F8 on cannot begin a sequence.
            return false;
        }
        // A sequence cut off by the end of the text fails.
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
