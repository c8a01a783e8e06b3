/*
 * Tests the JSON helpers in json: the writers append_string, append_ascii_string and append_float,
 * the reader parse with the number flags and ordered children it fills in, and is_valid_utf8.
 * Writer cases compare exact output text; reader cases check the flags kept on each number or, for
 * bad text, that the error message contains the expected part with its line and column.
 */
#include "config/json_text.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quillon;

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"Grüße 中文 😀", "\"Grüße 中文 😀\""},
    };
    for (const auto& c : cases) {
        std::string out;
        json::append_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.out;
    }
}

TEST(JsonWriter, AsciiStringsEscapeEveryOtherCharacter) {
    struct Case {
        std::string in, out;
    };
    // Long runs put the characters in the middle and at the edges of the 16-byte blocks the
    // scan reads at a time.
    const std::string run(21, 'x');
    // The last two cases are not UTF-8: a lone byte, a cut-off sequence and an encoded surrogate
    // each become one replacement character per byte that starts no valid sequence, and the output
    // still parses.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c\b\t\n\f\r" + std::string("\x00\x1f", 2), R"("a\"b\\c\b\t\n\f\r\u0000\u001f")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"Grüße 中文 😀", R"("Gr\u00fc\u00dfe \u4e2d\u6587 \ud83d\ude00")"},
        {run + "é" + run + "\"" + run, "\"" + run + R"(\u00e9)" + run + R"(\")" + run + "\""},
        {"ü" + run + "😀", "\"" + std::string(R"(\u00fc)") + run + R"(\ud83d\ude00")"},
        // Not UTF-8: each byte that starts no valid sequence is the replacement character.
        {"a\xff\xc3(" + run + "\xe4\xb8", "\"a\\ufffd\\ufffd(" + run + R"(\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        std::string out;
        json::append_ascii_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.out;
        // Whatever came in, the text is ASCII and reads back as JSON.
        for (char ch : out)
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << c.out;
        EXPECT_TRUE(json::parse(out)) << c.out;
    }
}

// append_float writes the shortest text for the value and adds .0 to whole numbers so they read
// back as floats, 86400 as 86400.0; NaN and infinity, which JSON cannot hold, are written as 0.0.
TEST(JsonWriter, FloatsAreShortestAndWholeNumbersKeepPointZero) {
    struct Case {
        double in;
        const char* out;
    };
    const Case cases[] = {{3, "3.0"},         {0, "0.0"},   {2.5, "2.5"},     {0.1, "0.1"},
                          {86400, "86400.0"}, {NAN, "0.0"}, {INFINITY, "0.0"}};
    for (const auto& c : cases) {
        std::string out;
        json::append_float(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// parse keeps how a number was spelled: integer_literal only for digits with no point or exponent,
// negative and fits_u64 only for such integers, and the double value; -0 counts as not negative
// and fitting, one past the 64-bit maximum parses but does not fit, and 1e-400 reads as 0 with no
// error.
TEST(JsonReader, NumbersKeepHowTheyWereWritten) {
    struct Case {
        const char* text;
        bool integer_literal, negative, fits_u64;
        double f64;
    };
    const Case cases[] = {
        {"3", true, false, true, 3},
        {"1.0", false, false, false, 1},
        {"1e2", false, false, false, 100},
        {"-1", true, true, false, -1},
        {"-0", true, false, true, 0},
        {"18446744073709551615", true, false, true, 18446744073709551615.0},
        {"18446744073709551616", true, false, false, 18446744073709551616.0},
        {"1e-400", false, false, false, 0},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.message();
        EXPECT_EQ(v->integer_literal, c.integer_literal) << c.text;
        EXPECT_EQ(v->negative, c.negative) << c.text;
        EXPECT_EQ(v->fits_u64, c.fits_u64) << c.text;
        EXPECT_EQ(v->f64, c.f64) << c.text;
    }
}

TEST(JsonReader, StringEscapesAndObjectsInOrder) {
    auto v = json::parse(" \r\n\t{\"b\": \"\\u00e9\\ud83d\\ude00\\/\", \"a\": [true, null]}\n\n ");
    ASSERT_TRUE(v) << v.message();
    ASSERT_EQ(v->kind, json::Value::Kind::Object);
    ASSERT_EQ(v->children.size(), 2u);
    EXPECT_EQ(v->children[0].key, "b");
    EXPECT_EQ(v->children[0].value.text, "é😀/");
    EXPECT_EQ(v->children[1].key, "a");
    EXPECT_EQ(v->children[1].value.children.size(), 2u);
}

TEST(JsonReader, RejectsMalformedTextNamingLineAndColumn) {
    struct Case {
        std::string text;
        std::string message; // a part of the message
    };
    const Case cases[] = {
        {"", "end of input, expected a value at line 1 column 1"},
        {"{} x", "trailing characters after the value at line 1 column 4"},
        {"{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate key `a` at line 3 column 3"},
        {"{\"o\": {\"k\": 1, \"k\": 1}}", "duplicate key `k`"},
        {"[1,]", "expected a value at line 1 column 4"},
        {"01", "invalid number"},
        {"1.", "invalid number"},
        {"1e999", "number out of range"},
        {"\"\\ud800\"", "lone leading surrogate"},
        {"\"a\tb\"", "control character"},
        {"\"\\x\"", "invalid escape"},
        {"{\"a\" 1}", "expected `:`"},
        {"{\"a\": 1", "expected `,` or `}`"},
        {"nul", "expected a value"},
        {std::string(200, '['), "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_NE(v.message().find(c.message), std::string::npos)
            << c.text << " gave: " << v.message();
    }
}

// In an object of 101 members a repeat of the 43rd key is still reported by name, while the same
// object ending in a new key parses.
TEST(JsonReader, DuplicatesAreFoundInLargeObjectsToo) {
    std::string text = "{";
    for (int i = 0; i < 100; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    EXPECT_TRUE(json::parse(text + "\"last\": 0}"));
    auto dup = json::parse(text + "\"k42\": 0}");
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.message().find("duplicate key `k42`"), std::string::npos) << dup.message();
}

// The valid text mixes two-, three- and four-byte sequences, and each bad case breaks UTF-8 in a
// different way, each checked on its own.
TEST(Utf8, ValidationRejectsBrokenSequences) {
    EXPECT_TRUE(json::is_valid_utf8("Grüße 中文 😀"));
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(json::is_valid_utf8(bad)) << bad;
}
