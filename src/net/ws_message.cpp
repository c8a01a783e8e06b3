/*
 * Renders a frame as a short readable string for error messages, choosing the form by opcode.
 * Close frames show their status code and reason, Text frames show their text, and every other
 * kind shows a byte count with at most the first 32 bytes in hex.
 */
#include "net/ws_message.h"

#include <algorithm>
#include <fmt/format.h>
#include <span>

namespace quillon::net::ws {

std::string describe_frame(const Frame& frame) {
    auto bytes = [](std::span<const std::uint8_t> data) {
        constexpr std::size_t shown = 32;
        std::string out = fmt::format("{} bytes", data.size());
        if (!data.empty()) {
            out += ":";
            // Example: a 40-byte Ping prints "Ping(40 bytes:" followed by 32 hex pairs, then "
            // ...)".
            for (std::size_t i = 0; i < std::min(shown, data.size()); ++i)
                out += fmt::format(" {:02x}", data[i]);
            if (data.size() > shown)
                out += " ...";
        }
        return out;
    };
    switch (frame.opcode) {
    case Opcode::Close: {
        if (frame.payload.size() < 2)
            return "Close(no status)";
        // The status code is the first two payload bytes, high byte first: 0x03 0xE8 gives 1000.
        const int code = (frame.payload[0] << 8) | frame.payload[1];
        return fmt::format("Close(code {}, reason \"{}\")", code,
                           std::string(frame.payload.begin() + 2, frame.payload.end()));
    }
    case Opcode::Binary:
        return "Binary(" + bytes(frame.payload) + ")";
    case Opcode::Text:
        return fmt::format("Text(\"{}\")", frame.text());
    case Opcode::Ping:
        return "Ping(" + bytes(frame.payload) + ")";
    case Opcode::Pong:
        return "Pong(" + bytes(frame.payload) + ")";
    }
    // Reached only when the opcode's value is none of the listed enumerators.
    return "Frame(" + bytes(frame.payload) + ")";
}

} // namespace quillon::net::ws
