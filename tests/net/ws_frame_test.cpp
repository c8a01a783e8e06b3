/*
 * Unit tests for the WebSocket framing and handshake helpers. encode_frame is checked byte for
 * byte against fixed masks. FrameParser is fed bytes in pieces and drained with next(),
 * describe_frame's text is compared, and accept_key and check_handshake_response are checked
 * against a known key and a set of bad answers. A parser result is false on a protocol error;
 * otherwise it holds either nothing yet or a parsed frame, so each test drains it until one of
 * those happens.
 */
#include "net/ws_frame.h"

#include <gtest/gtest.h>

using namespace quillon::net::ws;

namespace {

// Lets test inputs be written as plain int literals; each value is narrowed to its low 8 bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Copies the characters of `s` as raw bytes, for use as frame payloads.
std::vector<std::uint8_t> text_bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

} // namespace

TEST(WsFrame, EncodesMaskedFramesAsInTheProtocolExample) {
    // The masked "Hello" of the WebSocket protocol's examples.
    auto frame = encode_frame(Opcode::Text, text_bytes("Hello"), {0x37, 0xfa, 0x21, 0x3d});
    EXPECT_EQ(frame, bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));

    // Length forms: 7 bits, 16 bits, 64 bits.
    std::vector<std::uint8_t> medium(300, 0), large(70'000, 0);
    // A zero mask leaves the payload unchanged, so only the header depends on the length. 300 is
    // above 125, so the length byte is 0xFE (mask bit plus 126), followed by 300 as two big-endian
    // bytes, 0x01 0x2C. That gives 4 header bytes, 4 mask bytes and the payload.
    auto m = encode_frame(Opcode::Binary, medium, {0, 0, 0, 0});
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.begin() + 4), bytes({0x82, 0xFE, 0x01, 0x2C}));
    EXPECT_EQ(m.size(), 4 + 4 + 300u);
    // 70,000 does not fit in 16 bits, so the length byte is 0xFF (mask bit plus 127) and eight
    // big-endian length bytes follow; 70,000 is 0x011170.
    auto l = encode_frame(Opcode::Binary, large, {0, 0, 0, 0});
    EXPECT_EQ(std::vector<std::uint8_t>(l.begin(), l.begin() + 10),
              bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70}));
    // An empty payload still carries the mask bit and the four mask bytes, so a masked Ping with
    // no payload is six bytes.
    EXPECT_EQ(encode_frame(Opcode::Ping, {}, {1, 2, 3, 4}), bytes({0x89, 0x80, 1, 2, 3, 4}));
}

TEST(WsFrame, ParsesMessagesControlFramesAndFragments) {
    FrameParser parser;
    // Unmasked "Hello", fed one byte at a time.
    for (int b : {0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c}) {
        // Until the last payload byte arrives, next() must succeed with an empty value rather than
        // fail, so partial frames are kept between feed() calls.
        parser.feed(bytes({b}));
        auto none = parser.next();
        ASSERT_TRUE(none);
        EXPECT_FALSE(none.value());
    }
    parser.feed(bytes({0x6f}));
    auto hello = parser.next();
    ASSERT_TRUE(hello && hello.value());
    EXPECT_EQ(hello.value()->opcode, Opcode::Text);
    EXPECT_EQ(hello.value()->text(), "Hello");

    // "Hel" + Ping + "lo": the Ping comes out at once, the message when complete.
    parser.feed(bytes({0x01, 0x03, 'H', 'e', 'l', 0x89, 0x01, 'p', 0x80, 0x02, 'l', 'o'}));
    // A control frame may arrive between fragments of a message: the parser hands it out first and
    // keeps the fragments 'Hel' and 'lo' aside, then joins them into one Text message.
    auto ping = parser.next();
    ASSERT_TRUE(ping && ping.value());
    EXPECT_EQ(ping.value()->opcode, Opcode::Ping);
    EXPECT_EQ(ping.value()->text(), "p");
    auto joined = parser.next();
    ASSERT_TRUE(joined && joined.value());
    EXPECT_EQ(joined.value()->text(), "Hello");

    // A 16-bit length.
    std::vector<std::uint8_t> big = bytes({0x82, 0x7E, 0x01, 0x00});
    // 0x7E announces a 16-bit length, here 0x0100 = 256, and the resize appends exactly that many
    // payload bytes.
    big.resize(4 + 256, 0xAB);
    parser.feed(big);
    auto binary = parser.next();
    ASSERT_TRUE(binary && binary.value());
    EXPECT_EQ(binary.value()->payload.size(), 256u);
}

TEST(WsFrame, RejectsWhatAServerMustNotSend) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        const char* message;
    };
    const Case cases[] = {
        {"masked", bytes({0x81, 0x81, 1, 2, 3, 4, 'x'}), "masked frame from the server"},
        {"reserved bits", bytes({0xC1, 0x00}), "reserved bits"},
        {"unknown opcode", bytes({0x83, 0x00}), "unknown opcode"},
        {"long control frame", bytes({0x89, 0x7E, 0x00, 0x80}), "invalid control frame"},
        {"fragmented control frame", bytes({0x09, 0x00}), "invalid control frame"},
        {"stray continuation", bytes({0x80, 0x00}), "continuation without a message"},
        {"message inside a message", bytes({0x01, 0x01, 'a', 0x81, 0x01, 'b'}),
         "new message inside a fragmented one"},
    };
    for (const auto& c : cases) {
        FrameParser parser;
        parser.feed(c.input);
        auto result = parser.next();
        // Frames before the bad one are drained; the loop stops at the first error or at an empty
        // result, and an empty result then fails the assertion below.
        while (result && result.value())
            result = parser.next();
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.message().find(c.message), std::string::npos) << c.name;
    }

    // With a limit of 10 bytes, a frame announcing 11 (0x0B) is rejected from its header alone,
    // before any payload arrives.
    FrameParser small(10);
    small.feed(bytes({0x82, 0x0B}));
    auto too_big = small.next();
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.message(), "WebSocket message too large");
}

TEST(WsFrame, DescribesUnexpectedFrames) {
    // A Close payload starts with a two-byte big-endian status code, 0x03E8 = 1000, followed by
    // the reason text; an empty payload has no status at all.
    EXPECT_EQ(describe_frame({Opcode::Close, bytes({0x03, 0xE8, 'b', 'y', 'e'})}),
              "Close(code 1000, reason \"bye\")");
    EXPECT_EQ(describe_frame({Opcode::Close, {}}), "Close(no status)");
    EXPECT_EQ(describe_frame({Opcode::Binary, bytes({1, 2, 3})}), "Binary(3 bytes: 01 02 03)");
}

TEST(WsHandshake, ChecksTheServersAnswer) {
    // The key and answer of the WebSocket protocol's example.
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    EXPECT_EQ(accept_key(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

    // Upgrade is accepted as one token of a comma-separated Connection list, not only as the whole
    // value.
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\n"
                             "Upgrade: websocket\r\n"
                             "Connection: keep-alive, Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    EXPECT_TRUE(check_handshake_response(good, key));

    struct Case {
        std::string head;
        const char* message;
    };
    const Case cases[] = {
        {"HTTP/1.1 403 Forbidden\r\n", "WebSocket handshake failed: HTTP 403 Forbidden"},
        {"SSH-2.0\r\n", "WebSocket handshake failed: not an HTTP response"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: wrong\r\n",
         "WebSocket handshake failed: wrong Sec-WebSocket-Accept"},
        {"HTTP/1.1 101 Switching Protocols\r\n"
         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n",
         "WebSocket handshake failed: the server did not upgrade the connection"},
    };
    for (const auto& c : cases) {
        // The last two heads each break a different thing, so the exact message shows which check
        // caught it.
        auto result = check_handshake_response(c.head, key);
        ASSERT_FALSE(result) << c.head;
        EXPECT_EQ(result.message(), c.message);
    }
}
