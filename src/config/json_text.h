#pragma once

// The JSON text of the three records: a strict reader that keeps what the records need to check
// (exact number forms, duplicate keys, positions for messages) and the building blocks of the exact
// pretty layout they are written in.

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

// " at line L column C", the tail of every reading error.
std::string at(Position where);

struct Member;

struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    // Numbers keep how they were written: the records accept some counters only as plain
    // non-negative integers, and 1.0 or -1 must not pass for one.
    bool integer_literal = false; // no fraction, no exponent
    bool negative = false;
    bool fits_u64 = false; // integer_literal, not negative and at most 2^64-1
    std::uint64_t u64 = 0;
    double f64 = 0;
    std::string text;
    // Array items (empty keys) or object members in the order of the text.
    std::vector<Member> children;
    Position where;

    bool is_unsigned() const { return kind == Kind::Number && fits_u64; }
};

struct Member {
    std::string key;
    Value value;
    Position key_where;
};

// "null", "a boolean", "a number", "a string", "an array", "an object".
const char* describe(const Value& value);

// Reads one JSON value surrounded by optional whitespace. Fails on anything else after it, on a
// key that stands twice in one object, and on malformed text; messages end with the position.
Result<Value> parse(std::string_view text);

// Reads a text value by value, for records too large to hold twice (as a tree and as the
// record). Same rules and messages as `parse`; the caller checks keys for duplicates.
class Cursor {
public:
    explicit Cursor(std::string_view text);
    ~Cursor();

    // The next character after whitespace ('\0' at the end): which kind of value comes.
    char next_char();
    Position position() const;

    // An object: begin_object, then next_member until it gives false (the closing brace was
    // read); after each key, `read` (or begin_object/begin_array) takes its value. `key` stays
    // valid until the cursor reads on.
    Result<void> begin_object();
    Result<bool> next_member(std::string_view& key, Position& key_where);
    // An array: begin_array, then next_item until it gives false.
    Result<void> begin_array();
    Result<bool> next_item();
    // One whole value as a tree; `out` is reset first and keeps its storage for reuse.
    Result<void> read(Value& out);
    // A string value straight into `out` (no tree); the caller has seen it starts with '"'.
    Result<void> read_string(std::string& out);
    // Only whitespace may remain.
    Result<void> finish();

    // Fast paths for text in a layout the caller knows (the one it writes itself). Each takes
    // exactly what it asks for and gives true, or gives false; after a false the cursor may stand
    // anywhere inside what it tried, and the caller goes back to a mark and reads with the calls
    // above, which apply every rule and give the messages. What a fast path takes, the calls
    // above would read to the same value.
    struct Mark {
        std::size_t pos, line, line_start;
    };
    Mark mark() const;
    void rewind(Mark mark);
    // Bytes to take as they are, with their line breaks counted once, where they are declared.
    struct Exact {
        std::string_view bytes;
        std::size_t lines = 0;           // line breaks in `bytes`
        std::size_t after_last_line = 0; // offset just after the last of them
        constexpr explicit Exact(std::string_view text)
            : bytes(text) {
            for (std::size_t i = 0; i < text.size(); ++i)
                if (text[i] == '\n') {
                    ++lines;
                    after_last_line = i + 1;
                }
        }
    };
    bool take(const Exact& exact);
    // A plain non-negative integer (no sign, fraction or exponent) of at most 19 digits (longer
    // ones are left to the general reader).
    bool take_unsigned(std::uint64_t& out);
    // Any number, as a double.
    bool take_number(double& out);
    // A string, its escapes decoded.
    bool take_string(std::string& out);

    class Parser;

private:
    std::unique_ptr<Parser> m_parser;
};

bool is_valid_utf8(std::string_view text);

// Appends `text` as a JSON string: quotation mark, backslash and control characters escaped
// (b, t, n, f, r by name, the rest as lower-case \u00xx), everything else, UTF-8 included, as is.
void append_string(std::string& out, std::string_view text);

// As append_string, with every character beyond ASCII written as a \uXXXX escape (a surrogate
// pair beyond U+FFFF), so that the whole text is ASCII. A byte that starts no valid UTF-8
// sequence is written as U+FFFD.
void append_ascii_string(std::string& out, std::string_view text);

// Appends a float in the shortest form that reads back as the same value; whole numbers get
// ".0" so that they read back as floats (3 seconds is written 3.0).
void append_float(std::string& out, double value);

void append_unsigned(std::string& out, std::uint64_t value);

} // namespace quillon::json
