// What a broken or hostile service can send on the speech connection, byte for byte. The
// client must end each with a clear message, never crash or hang, and never send a Close.
#include "net/hostile_peer.h"
#include "net/runtime.h"
#include "net/ws_connection.h"

#include <gtest/gtest.h>

using namespace quillon;
using namespace std::chrono_literals;
using net::WsConnection;
using net::WsMessage;
using quillon::testing::ClientFrame;
using quillon::testing::HostilePeer;
using quillon::testing::server_frame;
using quillon::testing::server_frame_header;
using quillon::testing::switching_protocols;

namespace {

// What one talk() call saw: either the connect error, or the messages read, in order.
struct Exchange {
    // Starts as success and is replaced only when connect fails, in which case messages stays
    // empty.
    Result<void> connected = ok();
    std::vector<WsMessage> messages;
};

// Connects, sends `text` (if any) and reads `reads` messages, each within `wait`.
Exchange talk(net::Runtime& rt, const net::ServiceConfig& config, std::string text, int reads,
              std::chrono::milliseconds wait = 5s, std::chrono::milliseconds timeout = 20s) {
    // block_on runs the coroutine on the runtime and waits for its result. The lambda captures
    // nothing and takes its arguments by value, so the coroutine frame owns copies and does not
    // refer to talk's locals after it suspends.
    return rt.block_on([](net::ServiceConfig config, std::string text, int reads,
                          std::chrono::milliseconds wait,
                          std::chrono::milliseconds timeout) -> net::Task<Exchange> {
        Exchange out;
        // `timeout` bounds the connect and handshake; a failure there ends the exchange with no
        // reads.
        auto conn = co_await WsConnection::connect(config, net::kTranscribePath, timeout);
        if (!conn) {
            out.connected = conn.error();
            co_return out;
        }
        if (!text.empty()) {
            EXPECT_TRUE(co_await (*conn)->send_text(text));
        }
        for (int i = 0; i < reads; ++i)
            out.messages.push_back(co_await (*conn)->read(std::chrono::steady_clock::now() + wait));
        co_return out;
    }(config, std::move(text), reads, wait, timeout));
}

// Turns a message into one comparable string: frames go through describe_frame, while the other
// kinds name themselves and carry their error text.
std::string describe(const WsMessage& message) {
    switch (message.kind) {
    case WsMessage::Kind::Text:
    case WsMessage::Kind::Binary:
    case WsMessage::Kind::Ping:
    case WsMessage::Kind::Pong:
    case WsMessage::Kind::Close:
        return net::ws::describe_frame(message.frame);
    case WsMessage::Kind::Ended:
        return "Ended";
    case WsMessage::Kind::TimedOut:
        return "TimedOut: " + message.error;
    case WsMessage::Kind::Error:
        return "Error: " + message.error;
    }
    // Reached only if kind holds a value outside the listed enumerators.
    return "?";
}

// Accepts the handshake, then sends `bytes`; records what the client wrote after that.
struct AfterHandshake {
    // The raw handshake request, kept so a test can check it byte for byte.
    std::string request;
    std::vector<ClientFrame> frames; // the client's frames until it went
};

// Builds the peer's script. It answers the request with a matching 101 and reads `frames_first`
// client frames before sending `bytes`, so those frames cannot be mixed up with the client's
// answers. It then records every frame until read_frame yields nothing. `seen` is held by
// reference and must outlive the peer.
HostilePeer::Script accept_then(std::string bytes, AfterHandshake& seen, int frames_first = 0) {
    return [bytes = std::move(bytes), &seen, frames_first](HostilePeer::Session& peer) {
        seen.request = peer.read_request();
        peer.send(switching_protocols(seen.request));
        // A frame that cannot be read is not recorded but still counts towards `frames_first`.
        for (int i = 0; i < frames_first; ++i)
            if (auto frame = peer.read_frame())
                seen.frames.push_back(*frame);
        peer.send(bytes);
        while (auto frame = peer.read_frame())
            seen.frames.push_back(*frame);
    };
}

} // namespace

TEST(WsHostileService, SendsTheHandshakeRequestAndNothingElse) {
    net::Runtime rt(2, 1);
    AfterHandshake seen;
    HostilePeer peer(accept_then("", seen));
    auto result = talk(rt, peer.config(), "", 0);
    ASSERT_TRUE(result.connected) << result.connected.message();
    // The script's last loop ends only when read_frame yields nothing, so this waits for the
    // client to stop sending.
    ASSERT_TRUE(peer.wait());
    const auto key_at = seen.request.find("Sec-WebSocket-Key: ");
    ASSERT_NE(key_at, std::string::npos) << seen.request;
    const auto key_end = seen.request.find("\r\n", key_at);
    // 19 is the length of "Sec-WebSocket-Key: ", so this takes the value up to the line's CR LF.
    const std::string key = seen.request.substr(key_at + 19, key_end - key_at - 19);
    EXPECT_EQ(key.size(), 24u) << key; // 16 random bytes in base64
    EXPECT_EQ(seen.request, "GET /ws/transcribe HTTP/1.1\r\n"
                            "Host: localhost:" +
                                std::to_string(peer.config().port) +
                                "\r\n"
                                "Upgrade: websocket\r\n"
                                "Connection: Upgrade\r\n"
                                "Sec-WebSocket-Key: " +
                                key +
                                "\r\n"
                                "Sec-WebSocket-Version: 13\r\n"
                                "\r\n");
    EXPECT_TRUE(seen.frames.empty()); // dropped without a Close
}

TEST(WsHostileService, JoinsFragmentsAndAnswersPingsBetweenThem) {
    net::Runtime rt(2, 1);
    AfterHandshake seen;
    const std::string big(70'000, 'b');
    // The stream interleaves a Ping and an empty continuation inside a Text. It then sends a
    // Binary of 300 + 69,700 bytes across two frames, an unsolicited Pong and an empty final Text.
    // The empty continuation must neither end nor break the Text message.
    const std::string bytes =
        server_frame(0x01, "Hel") + server_frame(0x89, "p") + server_frame(0x00, "") +
        server_frame(0x80, "lo") + server_frame(0x02, big.substr(0, 300)) +
        server_frame(0x80, big.substr(300)) + server_frame(0x8A, "q") + server_frame(0x81, "");
    // frames_first = 1 makes the peer read the client's "start" frame before sending, so the
    // client's Pong is the only frame recorded after it.
    HostilePeer peer(accept_then(bytes, seen, 1));
    auto result = talk(rt, peer.config(), "start", 5);
    ASSERT_TRUE(result.connected) << result.connected.message();
    // The Ping comes out before the Text it interrupted, the Pong is passed on as a message, and
    // the last empty Text shows that zero-length payloads are delivered.
    ASSERT_EQ(result.messages.size(), 5u);
    EXPECT_EQ(result.messages[0].kind, WsMessage::Kind::Ping);
    EXPECT_EQ(result.messages[0].text(), "p");
    EXPECT_EQ(result.messages[1].kind, WsMessage::Kind::Text);
    EXPECT_EQ(result.messages[1].text(), "Hello");
    EXPECT_EQ(result.messages[2].kind, WsMessage::Kind::Binary);
    EXPECT_EQ(result.messages[2].text(), big);
    EXPECT_EQ(result.messages[3].kind, WsMessage::Kind::Pong);
    EXPECT_EQ(result.messages[3].text(), "q");
    EXPECT_EQ(result.messages[4].kind, WsMessage::Kind::Text);
    EXPECT_EQ(result.messages[4].text(), "");

    ASSERT_TRUE(peer.wait());
    ASSERT_EQ(seen.frames.size(), 2u);
    EXPECT_EQ(seen.frames[0].first_byte, 0x81); // the start message, one final frame
    EXPECT_EQ(seen.frames[0].payload, "start");
    EXPECT_EQ(seen.frames[1].first_byte, 0x8A); // the Pong, and no Close
    EXPECT_EQ(seen.frames[1].payload, "p");
}

TEST(WsHostileService, HandsOnTheServicesCloseWithoutAnsweringIt) {
    net::Runtime rt(2, 1);
    struct Case {
        std::string bytes;
        const char* close;
    };
    // Close payloads: status 0x03E8 = 1000 with a reason, an empty payload, and status 0x0FA0 =
    // 4000 with no reason, sent after a Ping.
    const Case cases[] = {
        {server_frame(0x88, std::string("\x03\xE8", 2) + "bye"),
         "Close(code 1000, reason \"bye\")"},
        {server_frame(0x88, ""), "Close(no status)"},
        {server_frame(0x89, "x") + server_frame(0x88, std::string("\x0F\xA0", 2)),
         "Close(code 4000, reason \"\")"},
    };
    for (const auto& c : cases) {
        AfterHandshake seen;
        HostilePeer peer(accept_then(c.bytes, seen));
        // Three reads: possibly a Ping, then the Close, then the error for reading from a closed
        // connection.
        auto result = talk(rt, peer.config(), "", 3);
        ASSERT_TRUE(result.connected) << result.connected.message();
        std::vector<std::string> got;
        for (const auto& m : result.messages)
            got.push_back(describe(m));
        // Only the third case sends a Ping first; dropping it lets every case compare the Close at
        // index 0.
        if (got.front().starts_with("Ping"))
            got.erase(got.begin());
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0], c.close);
        EXPECT_EQ(got[1], "Error: The connection is no longer usable");
        ASSERT_TRUE(peer.wait());
        for (const auto& f : seen.frames)
            EXPECT_NE(f.first_byte & 0x0F, 0x8) << c.close << ": the client sent a Close";
    }
}

TEST(WsHostileService, DropsTheConnectionOnWhatAServiceMustNotSend) {
    net::Runtime rt(2, 1);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // The limit the cases below test is 16 MiB. One 9 MiB fragment fits, but a second announced
    // one pushes the total over, so the client must reject it from the running total before its
    // payload arrives.
    const std::string nine_mib(9u << 20, 'x');
    // Each case sends one bad thing after a good handshake. The size cases are checked by their
    // full message, the others only by the protocol-error prefix.
    const Case cases[] = {
        {"announced 2^63 bytes", server_frame_header(0x82, 1ull << 63),
         "WebSocket message too large"},
        {"announced one byte too many", server_frame_header(0x82, (16u << 20) + 1),
         "WebSocket message too large"},
        {"fragments adding up to too much",
         server_frame(0x02, nine_mib) + server_frame_header(0x80, 9u << 20),
         "WebSocket message too large"},
        {"masked frame", std::string("\x81\x81\x01\x02\x03\x04x", 7), "WebSocket protocol error: "},
        {"reserved bits", std::string("\xC1\x00", 2), "WebSocket protocol error: "},
        {"unknown opcode", std::string("\x83\x00", 2), "WebSocket protocol error: "},
        {"long control frame", server_frame(0x89, std::string(126, 'p')),
         "WebSocket protocol error: "},
        {"fragmented control frame", std::string("\x09\x00", 2), "WebSocket protocol error: "},
        {"stray continuation", std::string("\x80\x00", 2), "WebSocket protocol error: "},
        {"message inside a message", server_frame(0x01, "a") + server_frame(0x81, "b"),
         "WebSocket protocol error: "},
        {"text that is not UTF-8", server_frame(0x81, "\xC3\x28"), "WebSocket protocol error: "},
        {"garbage after the handshake", "GET / HTTP/1.1\r\n\r\n", "WebSocket protocol error: "},
        {"bad close payload", server_frame(0x88, "\x03"), "WebSocket protocol error: "},
    };
    for (const auto& c : cases) {
        AfterHandshake seen;
        HostilePeer peer(accept_then(c.bytes, seen));
        // Two reads: the first reports the fault, and the second shows that the connection stays
        // unusable afterwards.
        auto result = talk(rt, peer.config(), "", 2);
        ASSERT_TRUE(result.connected) << c.name << ": " << result.connected.message();
        ASSERT_EQ(result.messages.size(), 2u);
        EXPECT_EQ(result.messages[0].kind, WsMessage::Kind::Error)
            << c.name << ": " << describe(result.messages[0]);
        // rfind from position 0 tests that the error starts with the expected text.
        EXPECT_EQ(result.messages[0].error.rfind(c.error, 0), 0u)
            << c.name << ": " << result.messages[0].error;
        EXPECT_EQ(result.messages[1].error, "The connection is no longer usable") << c.name;
        ASSERT_TRUE(peer.wait()) << c.name;
        // After a protocol fault the client drops the connection without writing anything, not
        // even a Close.
        EXPECT_TRUE(seen.frames.empty()) << c.name << ": the client answered with a frame";
    }
}

TEST(WsHostileService, ExplainsAFailedHandshake) {
    net::Runtime rt(2, 1);
    using Reply = std::function<std::string(const std::string& request)>;
    struct Case {
        const char* name;
        Reply reply; // sent after the request; the peer then hangs up
        std::string error;
    };
    // Makes a Reply that ignores the request and always returns `text`.
    auto fixed = [](std::string text) { return [text](const std::string&) { return text; }; };
    const Case cases[] = {
        {"wrong accept",
         fixed("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\nSec-WebSocket-Accept: d3Jvbmc=\r\n\r\n"),
         "WebSocket handshake failed: wrong Sec-WebSocket-Accept"},
        {"no accept",
         fixed("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\n\r\n"),
         "WebSocket handshake failed: wrong Sec-WebSocket-Accept"},
        {"forbidden", fixed("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"),
         "WebSocket handshake failed: HTTP 403 Forbidden"},
        {"ok instead of switching", fixed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"),
         "WebSocket handshake failed: HTTP 200 OK"},
        {"no upgrade",
         [](const std::string& request) {
             auto reply = switching_protocols(request);
             // Removes the 20-character Upgrade header line from an otherwise correct answer.
             return reply.replace(reply.find("Upgrade: websocket\r\n"), 20, "");
         },
         "WebSocket handshake failed: the server did not upgrade the connection"},
        {"an extension chosen",
         [](const std::string& request) {
             auto reply = switching_protocols(request);
             // Inserts the extension header before the final CR LF that ends the head, so it stays
             // inside the head.
             return reply.insert(reply.size() - 2,
                                 "Sec-WebSocket-Extensions: permessage-deflate\r\n");
         },
         "WebSocket handshake failed: the server chose an extension"},
        {"not HTTP", fixed("SSH-2.0-OpenSSH\r\n\r\n"),
         "WebSocket handshake failed: not an HTTP response"},
        {"head too large",
         fixed("HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + std::string(64 * 1024, 'a') +
               "\r\n\r\n"),
         "WebSocket handshake failed: response head too large"},
        {"hung up", fixed(""), "WebSocket handshake failed: stream truncated"},
    };
    for (const auto& c : cases) {
        HostilePeer peer([&c](HostilePeer::Session& session) {
            auto reply = c.reply(session.read_request());
            // An empty reply is not sent at all, so the client sees the connection end right after
            // its request.
            if (!reply.empty())
                session.send(reply);
        });
        // No reads: each case must fail during connect, and the check compares the whole message.
        auto result = talk(rt, peer.config(), "", 0);
        ASSERT_FALSE(result.connected) << c.name;
        EXPECT_EQ(result.connected.message(), c.error) << c.name;
    }
}

TEST(WsHostileService, GivesUpOnAHandshakeNeverAnswered) {
    net::Runtime rt(2, 1);
    // The peer reads the request, never answers, and holds the connection open until the client
    // drops it.
    HostilePeer peer([](HostilePeer::Session& session) {
        session.read_request();
        session.read_until_closed();
    });
    const auto started = std::chrono::steady_clock::now();
    // A 300 ms connect timeout checked against a 5 s upper bound shows that the timeout also
    // covers waiting for the handshake answer.
    auto result = talk(rt, peer.config(), "", 0, 5s, 300ms);
    ASSERT_FALSE(result.connected);
    EXPECT_EQ(result.connected.message(),
              "Connection to localhost:" + std::to_string(peer.config().port) + " timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(peer.wait()); // the client dropped the connection
}

TEST(WsHostileService, ReadDeadlineHoldsWhilePingsKeepComing) {
    net::Runtime rt(2, 1);
    AfterHandshake seen;
    std::string pings;
    for (int i = 0; i < 200; ++i)
        pings += server_frame(0x89, "k");
    HostilePeer peer(accept_then(pings, seen));
    // Up to 70 reads with a 300 ms deadline each. The check stops at the first message that is not
    // a Ping and expects it to be the read timeout.
    auto result = talk(rt, peer.config(), "", 70, 300ms);
    ASSERT_TRUE(result.connected);
    int ping_count = 0;
    std::string last;
    for (const auto& m : result.messages) {
        if (m.kind == WsMessage::Kind::Ping)
            ++ping_count;
        else {
            last = describe(m);
            break;
        }
    }
    EXPECT_GE(ping_count, 1);
    EXPECT_EQ(last, "TimedOut: deadline has elapsed");
    ASSERT_TRUE(peer.wait());
    // Every frame the client wrote must be a Pong (0x8A); how many there are is not checked.
    for (const auto& f : seen.frames)
        EXPECT_EQ(f.first_byte, 0x8A);
}
