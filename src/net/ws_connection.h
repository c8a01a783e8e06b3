#pragma once

// An open WebSocket connection over TLS to the speech service.
//
// Certificate checks are always on: the peer must chain to the system trust store (or to the
// configured extra CA file), the host name must match, and SNI is sent.
// The client answers the server's Pings itself and never sends a Close frame: a connection
// that is no longer wanted, or one the server broke the protocol on, is simply dropped.
// One incoming message may be at most kMaxMessageBytes long.
//
// A connection is used by one task at a time (tasks run on strands, see runtime.h); it may be
// handed from task to task.

#include "net/service_config.h"
#include "net/wait_list.h"
#include "net/ws_message.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon::net {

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

    // The next message or control frame, waiting at most until the deadline. Control frames
    // that arrive while a message is on its way come out first, in the order they arrived;
    // a read waits for a message, the end of the connection or the deadline.
    Task<WsMessage> read(std::optional<Deadline> deadline = std::nullopt);

    static constexpr std::size_t kMaxMessageBytes = 16u << 20;

private:
    struct Impl;
    explicit WsConnection(std::unique_ptr<Impl> impl);
    Task<Result<void>> send(ws::Opcode opcode, std::span<const std::uint8_t> payload);
    std::unique_ptr<Impl> m_impl;
};

using WsConnectionPtr = std::unique_ptr<WsConnection>;

} // namespace quillon::net
