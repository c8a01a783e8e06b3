/*
 * Builds and reads WebSocket frames by hand, apart from the Beast-based connection. encode_frame
 * writes one masked, final frame. FrameParser::next pulls whole frames from its byte buffer,
 * joining fragments into one message and handing control frames out as they arrive.
 * check_handshake_response checks an upgrade reply's status line and headers against accept_key of
 * the sent key. describe_frame renders a frame as text for messages.
 */
#include "net/ws_frame.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace quillon::net::ws {
namespace {

// Opcodes 0x8 and above (Close, Ping, Pong) are control frames, which may neither be fragmented
// nor carry more than 125 bytes.
bool is_control(Opcode op) {
    return static_cast<std::uint8_t>(op) >= 0x8;
}

bool known_opcode(std::uint8_t op) {
    return op == 0x0 || op == 0x1 || op == 0x2 || op == 0x8 || op == 0x9 || op == 0xA;
}

// The lambda takes unsigned char, because std::tolower on a negative char is undefined.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Compares each comma-separated item, trimmed and lowercased, to token, so token must already be
// lowercase: "keep-alive, Upgrade" holds "upgrade".
bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        auto comma = list.find(',');
        auto item = trim(list.substr(0, comma));
        if (lower(item) == token)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace

// Header is FIN plus opcode, then the mask bit with a 7-bit length, or 126 with 2 length bytes, or
// 127 with 8. A 300-byte payload gives 0xFE 0x01 0x2C. The 14 reserved bytes cover the largest
// header (2 + 8 + 4 for the mask key).
std::vector<std::uint8_t> encode_frame(Opcode opcode, std::span<const std::uint8_t> payload,
                                       const MaskKey& mask) {
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 14);
    out.push_back(0x80 | static_cast<std::uint8_t>(opcode));
    const std::uint64_t n = payload.size();
    if (n < 126) {
        out.push_back(0x80 | static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
        out.push_back(0x80 | 126);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(n >> shift));
    }
    out.insert(out.end(), mask.begin(), mask.end());
    // Byte i of the payload is XORed with key byte i % 4.
    for (std::size_t i = 0; i < payload.size(); ++i)
        out.push_back(payload[i] ^ mask[i % 4]);
    return out;
}

// Gives an empty optional when the buffer does not hold a whole frame yet; nothing is consumed
// then, so the caller appends bytes and calls again. A complete frame is erased from the buffer
// before it is used.
Result<std::optional<Frame>> FrameParser::next() {
    for (;;) {
        if (m_buffer.size() < 2)
            return std::optional<Frame>{};
        const std::uint8_t b0 = m_buffer[0];
        const std::uint8_t b1 = m_buffer[1];
        const bool fin = b0 & 0x80;
        const std::uint8_t op = b0 & 0x0F;
        if (b0 & 0x70)
            return fail("WebSocket protocol error: reserved bits set");
        if (!known_opcode(op))
            return fail(fmt::format("WebSocket protocol error: unknown opcode {}", op));
        if (b1 & 0x80)
            return fail("WebSocket protocol error: masked frame from the server");
        std::size_t header = 2;
        std::uint64_t length = b1 & 0x7F;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return std::optional<Frame>{};
            length = (std::uint64_t(m_buffer[2]) << 8) | m_buffer[3];
            header = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return std::optional<Frame>{};
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | m_buffer[i];
            header = 10;
        }
        const auto opcode = static_cast<Opcode>(op);
        if (is_control(opcode) && (length > 125 || !fin))
            return fail("WebSocket protocol error: invalid control frame");
        // Checked before the payload has arrived, so an oversized frame fails from its header
        // alone; the second term counts fragments already joined.
        if (length > m_max_message || m_fragments.size() + length > m_max_message)
            return fail("WebSocket message too large");
        if (m_buffer.size() < header + length)
            return std::optional<Frame>{};

        std::vector<std::uint8_t> payload(m_buffer.begin() + header,
                                          m_buffer.begin() + header + length);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + header + length);

        // Control frames go out at once and leave a fragmented message's state untouched, so they
        // may sit between its fragments.
        if (is_control(opcode))
            return std::optional<Frame>(Frame{opcode, std::move(payload)});
        if (opcode == Opcode::Continuation) {
            if (!m_fragmented)
                return fail("WebSocket protocol error: continuation without a message");
            m_fragments.insert(m_fragments.end(), payload.begin(), payload.end());
            // A non-final continuation is kept, and the loop goes on to the next frame in the
            // buffer.
            if (!fin)
                continue;
            Frame frame{*m_fragmented, std::move(m_fragments)};
            m_fragments.clear();
            m_fragmented.reset();
            return std::optional<Frame>(std::move(frame));
        }
        if (m_fragmented)
            return fail("WebSocket protocol error: new message inside a fragmented one");
        // The first fragment's opcode is remembered; the joined payload is returned under it when
        // the final continuation arrives.
        if (!fin) {
            m_fragmented = opcode;
            m_fragments = std::move(payload);
            continue;
        }
        return std::optional<Frame>(Frame{opcode, std::move(payload)});
    }
}

// A payload shorter than 2 bytes gives no code and an empty reason; the reason is whatever follows
// the big-endian code.
CloseInfo parse_close_payload(std::span<const std::uint8_t> payload) {
    CloseInfo info;
    if (payload.size() >= 2) {
        info.code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
        info.reason.assign(payload.begin() + 2, payload.end());
    }
    return info;
}

std::string describe_frame(const Frame& frame) {
    // Shows at most 32 bytes in hex, then " ..." when more follow; text frames are shown whole.
    auto bytes = [&](std::span<const std::uint8_t> data) {
        constexpr std::size_t shown = 32;
        std::string out = fmt::format("{} bytes", data.size());
        if (!data.empty()) {
            out += ":";
            for (std::size_t i = 0; i < std::min(shown, data.size()); ++i)
                out += fmt::format(" {:02x}", data[i]);
            if (data.size() > shown)
                out += " ...";
        }
        return out;
    };
    switch (frame.opcode) {
    case Opcode::Close: {
        auto info = parse_close_payload(frame.payload);
        if (!info.code)
            return "Close(no status)";
        return fmt::format("Close(code {}, reason \"{}\")", *info.code, info.reason);
    }
    case Opcode::Binary:
        return "Binary(" + bytes(frame.payload) + ")";
    case Opcode::Text:
        return fmt::format("Text(\"{}\")", frame.text());
    case Opcode::Ping:
        return "Ping(" + bytes(frame.payload) + ")";
    case Opcode::Pong:
        return "Pong(" + bytes(frame.payload) + ")";
    case Opcode::Continuation:
        break;
    }
    return "Frame(" + bytes(frame.payload) + ")";
}

std::string accept_key(std::string_view key) {
    std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // 20 digest bytes make 28 Base64 characters, plus the terminating NUL that EVP_EncodeBlock
    // writes: 29 bytes.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

// The status only has to start with "101". Header names match case-insensitively, and a header
// sent twice counts by its last line. The accept value must equal accept_key(key) exactly.
Result<void> check_handshake_response(std::string_view head, std::string_view key) {
    auto line_end = head.find("\r\n");
    auto status_line = head.substr(0, line_end);
    // "HTTP/1.1 101 Switching Protocols"
    auto first_space = status_line.find(' ');
    if (!status_line.starts_with("HTTP/") || first_space == std::string_view::npos)
        return fail("WebSocket handshake failed: not an HTTP response");
    auto status = trim(status_line.substr(first_space + 1));
    if (!status.starts_with("101"))
        return fail(fmt::format("WebSocket handshake failed: HTTP {}", status));

    bool upgrade = false, connection = false, accepted = false;
    std::string expected = accept_key(key);
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        auto colon = line.find(':');
        // Lines without a colon, such as the empty line closing the head, are skipped.
        if (colon == std::string_view::npos)
            continue;
        auto name = lower(trim(line.substr(0, colon)));
        auto value = trim(line.substr(colon + 1));
        if (name == "upgrade")
            upgrade = lower(value) == "websocket";
        else if (name == "connection")
            connection = has_token(value, "upgrade");
        else if (name == "sec-websocket-accept")
            accepted = value == expected;
        else if (name == "sec-websocket-extensions" && !value.empty())
            return fail("WebSocket handshake failed: the server chose an extension");
    }
    if (!upgrade || !connection)
        return fail("WebSocket handshake failed: the server did not upgrade the connection");
    if (!accepted)
        return fail("WebSocket handshake failed: wrong Sec-WebSocket-Accept");
    return ok();
}

} // namespace quillon::net::ws
