#pragma once

// The client side of the WebSocket wire format: frames we send (always masked) and a parser
// for what the server sends (never masked), plus the opening handshake's key check.
// Kept free of sockets so every rule can be tested on bytes.

#include "util/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::net::ws {

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

using MaskKey = std::array<std::uint8_t, 4>;

// One final frame with the given payload, masked with `mask` (clients must mask).
std::vector<std::uint8_t> encode_frame(Opcode opcode, std::span<const std::uint8_t> payload,
                                       const MaskKey& mask);

// A whole message (fragments joined) or a control frame.
struct Frame {
    Opcode opcode;
    std::vector<std::uint8_t> payload;

    std::string text() const { return std::string(payload.begin(), payload.end()); }
};

class FrameParser {
public:
    explicit FrameParser(std::size_t max_message_bytes = 16u << 20)
        : m_max_message(max_message_bytes) {}

    void feed(std::span<const std::uint8_t> bytes) {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }

    // The next message or control frame; nothing when more bytes are needed. An error means the
    // server broke the protocol and the connection must be dropped.
    Result<std::optional<Frame>> next();

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_max_message;
    std::optional<Opcode> m_fragmented; // the opcode of a message whose fragments are arriving
    std::vector<std::uint8_t> m_fragments;
};

// The close frame's status code and reason, as far as the payload carries them.
struct CloseInfo {
    std::optional<std::uint16_t> code;
    std::string reason;
};
CloseInfo parse_close_payload(std::span<const std::uint8_t> payload);

// A readable rendering of a frame for error messages: kind and (shortened) payload.
std::string describe_frame(const Frame& frame);

// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string accept_key(std::string_view key);

// Checks the server's handshake response head (status line and headers, without the body).
Result<void> check_handshake_response(std::string_view head, std::string_view key);

} // namespace quillon::net::ws
