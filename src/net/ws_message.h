#pragma once

// What a read from the speech connection hands out: a whole message, a control frame, or the
// way the connection ended. Kept apart from the connection so it can be described and tested
// without a socket.

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::net {
namespace ws {

enum class Opcode : std::uint8_t {
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// A whole message (fragments joined) or a control frame. A Close carries its payload as sent:
// the 2-byte status code, then the reason.
struct Frame {
    Opcode opcode;
    std::vector<std::uint8_t> payload;

    std::string text() const { return std::string(payload.begin(), payload.end()); }
};

// A readable rendering of a frame for error messages: kind and (shortened) payload.
std::string describe_frame(const Frame& frame);

} // namespace ws

struct WsMessage {
    enum class Kind {
        Text,
        Binary,
        Ping, // already answered with a Pong
        Pong,
        Close,    // the server sent a Close frame; the payload is in `frame`
        Ended,    // the connection ended without a Close frame
        TimedOut, // the deadline passed first
        Error,    // the connection failed; `error` says why
    };
    Kind kind;
    ws::Frame frame{ws::Opcode::Binary, {}};
    std::string error;

    std::string text() const { return frame.text(); }
};

} // namespace quillon::net
