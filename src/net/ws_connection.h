#pragma once

// An open WebSocket connection over TLS to the speech service.
//
// Certificate checks are always on: the peer must chain to the system trust store (or to the
// configured extra CA file), the host name must match, and SNI is sent.
// The client answers the server's Pings itself and never sends a Close frame: a connection
// that is no longer wanted is simply dropped.
//
// A connection is used by one task at a time (tasks run on strands, see runtime.h); it may be
// handed from task to task.

#include "net/service_config.h"
#include "net/wait_list.h"
#include "net/ws_frame.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon::net {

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

class WsConnection {
public:
    ~WsConnection();
    WsConnection(const WsConnection&) = delete;
    WsConnection& operator=(const WsConnection&) = delete;

    // Connects, checks the certificate and performs the WebSocket handshake. The error text is
    // the client's own ("Connection refused", "certificate verify failed", ...).
    static Task<Result<std::unique_ptr<WsConnection>>>
    connect(ServiceConfig config, std::string path = kTranscribePath,
            std::chrono::steady_clock::duration timeout = std::chrono::seconds(20));

    Task<Result<void>> send_text(std::string_view text);
    Task<Result<void>> send_binary(std::span<const std::uint8_t> bytes);
    Task<Result<void>> send_ping(std::span<const std::uint8_t> payload = {});

    // The next message or control frame, waiting at most until the deadline.
    Task<WsMessage> read(std::optional<Deadline> deadline = std::nullopt);

private:
    struct Impl;
    explicit WsConnection(std::unique_ptr<Impl> impl);
    Task<Result<void>> send_frame(ws::Opcode opcode, std::span<const std::uint8_t> payload);
    std::unique_ptr<Impl> m_impl;
};

using WsConnectionPtr = std::unique_ptr<WsConnection>;

} // namespace quillon::net
