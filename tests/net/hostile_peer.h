#pragma once

// A TLS server on loopback for one connection that writes raw bytes: what a broken or hostile
// speech service could send, byte for byte, where the local speech service only ever speaks
// correct WebSocket. Its certificate is issued by a test CA for localhost, so the client's
// checks stay on.

#include "net/service_config.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quillon::testing {

// A frame as the client wrote it, unmasked.
struct ClientFrame {
    std::uint8_t first_byte; // FIN, reserved bits and opcode
    std::string payload;
};

class HostilePeer {
public:
    // One accepted connection after the TLS handshake.
    class Session {
    public:
        virtual ~Session() = default;
        // Reads the client's handshake request head (up to and with the empty line).
        virtual std::string read_request() = 0;
        virtual void send(std::string_view bytes) = 0;
        // The client's next frame; nothing once the client has gone.
        virtual std::optional<ClientFrame> read_frame() = 0;
        // Every byte the client still sends until it drops the connection.
        virtual std::string read_until_closed() = 0;
    };
    using Script = std::function<void(Session&)>;

    // Listens at once; the script runs on the peer's own thread for the first connection.
    explicit HostilePeer(Script script);
    // Ends a script still waiting for the client.
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    net::ServiceConfig config() const;
    // Waits for the script to finish; false if it did not within the time.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The Sec-WebSocket-Accept that answers the key in a handshake request.
std::string accept_for(std::string_view request);
// "HTTP/1.1 101 Switching Protocols" with the upgrade headers and the right accept key.
std::string switching_protocols(std::string_view request);
// One unmasked frame, as a server sends it: the first byte as given, then the length.
std::string server_frame(std::uint8_t first_byte, std::string_view payload);
// Only a frame header announcing `length` payload bytes.
std::string server_frame_header(std::uint8_t first_byte, std::uint64_t length);

} // namespace quillon::testing
