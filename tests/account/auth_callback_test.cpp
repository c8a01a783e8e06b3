/*
 * Checks the text-to-text pieces of the browser sign-in, with no network or files.
 * parse_auth_callback turns a raw HTTP request into an AuthCallback or an exact error message.
 * decode_utf8_lossy repairs bad UTF-8. The address helpers build the sign-in URL around a local
 * callback port, and success_reply frames the page sent back to the browser.
 */
#include "lib/account/auth_callback.h"
#include "lib/account/callback_text.h"
#include "lib/account/desktop_auth.h"

#include <gtest/gtest.h>

namespace quillon::account {
namespace {

// Each row pairs a raw request with the expected token, name, email and image, or with the exact
// error text. Only the query of the first line counts: the path is ignored and names match
// case-sensitively. The last repeated token wins, '+' and %20 both become a blank, and a bad
// escape such as %zz stays as written. An empty token counts as no token.
TEST(ParseAuthCallback, EdgeCases) {
    struct Case {
        const char* what;
        std::string request;
        std::optional<AuthCallback> expected; // nullopt: fails with `error`
        std::string error;
    };
    const Case cases[] = {
        {"all fields", "GET /callback?token=T&name=Ann&email=E&image=I HTTP/1.1\r\nHost: x\r\n\r\n",
         AuthCallback{"T", "Ann", "E", "I"}, ""},
        {"plus as a blank", "GET /callback?token=T&name=Ann+Lee HTTP/1.1\r\n",
         AuthCallback{"T", "Ann Lee", "", ""}, ""},
        {"percent-encoded blank", "GET /callback?token=T&name=Ann%20Lee HTTP/1.1\r\n",
         AuthCallback{"T", "Ann Lee", "", ""}, ""},
        {"token twice: the last wins", "GET /callback?token=one&token=two HTTP/1.1\r\n",
         AuthCallback{"two", "", "", ""}, ""},
        {"another path", "GET /done?token=T HTTP/1.1\r\n", AuthCallback{"T", "", "", ""}, ""},
        {"names match case", "GET /callback?Token=X&token=T&NAME=N HTTP/1.1\r\n",
         AuthCallback{"T", "", "", ""}, ""},
        {"no protocol, no line feed", "GET /callback?token=T", AuthCallback{"T", "", "", ""}, ""},
        {"escapes and UTF-8", "GET /cb?token=T&name=%E6%9D%8E%zz&email=a%40b HTTP/1.1\r\n",
         AuthCallback{"T", "\xE6\x9D\x8E%zz", "a@b", ""}, ""},
        {"invalid UTF-8 escape", "GET /cb?token=T&name=%FF HTTP/1.1\r\n",
         AuthCallback{"T", "\xEF\xBF\xBD", "", ""}, ""},
        {"pair without =", "GET /cb?image&token=T&&name= HTTP/1.1\r\n",
         AuthCallback{"T", "", "", ""}, ""},
        {"fragment is not query", "GET /cb?token=T#name=N HTTP/1.1\r\n",
         AuthCallback{"T", "", "", ""}, ""},
        {"characters a browser would escape", "GET /cb?token=a|b^{c}[d]\"e HTTP/1.1\r\n",
         AuthCallback{"a|b^{c}[d]\"e", "", "", ""}, ""},
        {"runs of Unicode white space", "GET\xE3\x80\x80\t /cb?token=T\xC2\xA0HTTP/1.1",
         AuthCallback{"T", "", "", ""}, ""},
        {"query without a path", "GET ?token=T HTTP/1.1", AuthCallback{"T", "", "", ""}, ""},
        {"backslash as a slash", "GET \\cb\\x?token=T HTTP/1.1", AuthCallback{"T", "", "", ""}, ""},
        {"empty", "", std::nullopt, "Empty HTTP request"},
        {"GET alone", "GET\r\n", std::nullopt, "No path in request"},
        {"starts with a line feed", "\nGET /cb?token=T HTTP/1.1\r\n", std::nullopt,
         "No path in request"},
        {"empty token alone", "GET /callback?token= HTTP/1.1\r\n", std::nullopt,
         "Authentication failed: no token received from server"},
        {"no query", "GET /callback HTTP/1.1\r\n", std::nullopt,
         "Authentication failed: no token received from server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_auth_callback(c.request);
        // ASSERT rather than EXPECT, so a failed parse never goes on to dereference the empty
        // result.
        if (c.expected) {
            ASSERT_TRUE(parsed) << parsed.message();
            EXPECT_EQ(*parsed, *c.expected);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.message(), c.error);
        }
    }
}

// The URL parser rejects each of these paths. Only the fixed prefix of the message is compared,
// because the text after it comes from that parser.
TEST(ParseAuthCallback, UrlsThatDoNotParseNameTheParser) {
    for (const char* path : {":99999/cb?token=T", ":x/cb?token=T", "@/cb?token=T"}) {
        SCOPED_TRACE(path);
        auto parsed = parse_auth_callback(std::string("GET ") + path + " HTTP/1.1");
        ASSERT_FALSE(parsed);
        // rfind with position 0 returns 0 only when the message starts with the prefix.
        EXPECT_EQ(parsed.message().rfind("Failed to parse callback URL: ", 0), 0u)
            << parsed.message();
    }
}

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequence) {
    EXPECT_EQ(decode_utf8_lossy("a\xFF"
                                "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(decode_utf8_lossy("\xE6\x9D"), "\xEF\xBF\xBD"); // a cut-off sequence is one
    // These three bytes are rejected one at a time, so the output is three replacement sequences
    // rather than one.
    EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_utf8_lossy("\xE6\x9D\x8E"), "\xE6\x9D\x8E");
}

// The whole callback address is percent-encoded, ':' as %3A and '/' as %2F, and appended after
// /auth/desktop?redirect=. The 'localhost%3A' this produces is what redirect_port searches for.
TEST(SignInAddress, ForPort49152ByteForByte) {
    EXPECT_EQ(callback_address(49152), "http://localhost:49152/callback");
    EXPECT_EQ(encode_callback("http://localhost:49152/callback"),
              "http%3A%2F%2Flocalhost%3A49152%2Fcallback");
    EXPECT_EQ(sign_in_address("https://api.example", 49152),
              "https://api.example/auth/desktop?redirect="
              "http%3A%2F%2Flocalhost%3A49152%2Fcallback");
}

// Content-Length must equal the page size of 455 bytes, so changing the page text means changing
// both numbers here.
TEST(SuccessReply, Is455BytesUnderItsHeaders) {
    EXPECT_EQ(success_page().size(), 455u);
    EXPECT_EQ(success_page().find('\n'), std::string_view::npos);
    EXPECT_EQ(success_reply(), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                               "Content-Length: 455\r\nConnection: close\r\n\r\n" +
                                   std::string(success_page()));
}

} // namespace
} // namespace quillon::account
