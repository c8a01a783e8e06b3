#include "net/ws_connection.h"

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

namespace quillon::net {
namespace {

using tcp = asio::ip::tcp;
using boost::system::error_code;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// Cancels the socket's pending operation when the deadline passes. Its timer runs on the task's
// strand, so it never races the task's own use of the socket.
class DeadlineWatch {
public:
    DeadlineWatch(const asio::any_io_executor& executor, tcp::socket& socket,
                  std::optional<Deadline> deadline)
        : m_timer(executor)
        , m_state(std::make_shared<State>()) {
        if (!deadline)
            return;
        m_timer.expires_at(*deadline);
        m_timer.async_wait([state = m_state, &socket](error_code ec) {
            if (ec || !state->active)
                return;
            state->fired = true;
            error_code ignored;
            socket.cancel(ignored);
        });
    }
    ~DeadlineWatch() {
        m_state->active = false;
        m_timer.cancel();
    }
    bool fired() const { return m_state->fired; }

private:
    struct State {
        std::atomic<bool> active{true};
        std::atomic<bool> fired{false};
    };
    asio::steady_timer m_timer;
    std::shared_ptr<State> m_state;
};

bool is_end_of_connection(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
           ec == asio::error::connection_aborted || ec == asio::error::not_connected;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool is_ip_address(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

} // namespace

struct WsConnection::Impl {
    Impl(asio::io_context& io, asio::ssl::context&& tls)
        : ctx(std::move(tls))
        , stream(io, ctx) {}

    asio::ssl::context ctx;
    asio::ssl::stream<tcp::socket> stream;
    std::array<std::uint8_t, 16 * 1024> read_buffer{};
    ws::FrameParser parser;
    bool broken = false;
};

WsConnection::WsConnection(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}
WsConnection::~WsConnection() = default;

Task<Result<std::unique_ptr<WsConnection>>>
WsConnection::connect(ServiceConfig config, std::string path,
                      std::chrono::steady_clock::duration timeout) {
    auto executor = co_await asio::this_coro::executor;
    auto& io = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    const std::string authority = config.authority();

    asio::ssl::context tls(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    error_code ec;
    tls.set_default_verify_paths(ec);
    if (config.ca_file) {
        tls.load_verify_file(config.ca_file->string(), ec);
        if (ec)
            co_return fail(fmt::format("Cannot read the CA file {}: {}", config.ca_file->string(),
                                       ec.message()));
    }
    tls.set_verify_mode(asio::ssl::verify_peer);

    auto impl = std::make_unique<Impl>(io, std::move(tls));
    auto& socket = impl->stream.next_layer();
    DeadlineWatch watch(executor, socket, std::chrono::steady_clock::now() + timeout);
    auto timed_out = [&]() -> Result<std::unique_ptr<WsConnection>> {
        return fail(fmt::format("Connection to {} timed out", authority));
    };

    tcp::resolver resolver(executor);
    const std::string port = std::to_string(config.port);
    auto [resolve_ec, endpoints] = co_await resolver.async_resolve(config.host, port, as_result);
    if (resolve_ec)
        co_return fail(fmt::format("Cannot resolve {}: {}", config.host, resolve_ec.message()));

    auto [connect_ec, endpoint] = co_await asio::async_connect(socket, endpoints, as_result);
    if (watch.fired())
        co_return timed_out();
    if (connect_ec)
        co_return fail(connect_ec.message());
    socket.set_option(tcp::no_delay(true), ec);

    // SNI carries names only; the certificate check covers names and addresses alike.
    if (!is_ip_address(config.host))
        SSL_set_tlsext_host_name(impl->stream.native_handle(), config.host.c_str());
    impl->stream.set_verify_callback(asio::ssl::host_name_verification(config.host));
    auto [tls_ec] =
        co_await impl->stream.async_handshake(asio::ssl::stream_base::client, as_result);
    if (watch.fired())
        co_return timed_out();
    if (tls_ec)
        co_return fail(
            fmt::format("TLS handshake with {} failed: {}", authority, tls_ec.message()));

    std::array<std::uint8_t, 16> nonce{};
    RAND_bytes(nonce.data(), static_cast<int>(nonce.size()));
    const std::string key = base64(nonce);
    const std::string request = fmt::format("GET {} HTTP/1.1\r\n"
                                            "Host: {}\r\n"
                                            "Upgrade: websocket\r\n"
                                            "Connection: Upgrade\r\n"
                                            "Sec-WebSocket-Key: {}\r\n"
                                            "Sec-WebSocket-Version: 13\r\n"
                                            "\r\n",
                                            path, authority, key);
    auto [write_ec, written] =
        co_await asio::async_write(impl->stream, asio::buffer(request), as_result);
    (void)written;
    if (watch.fired())
        co_return timed_out();
    if (write_ec)
        co_return fail(fmt::format("WebSocket handshake failed: {}", write_ec.message()));

    std::string head;
    for (;;) {
        auto end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            auto rest = std::string_view(head).substr(end + 4);
            impl->parser.feed(
                std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
            head.resize(end + 2);
            break;
        }
        if (head.size() > 16 * 1024)
            co_return fail("WebSocket handshake failed: response head too large");
        auto [read_ec, n] =
            co_await impl->stream.async_read_some(asio::buffer(impl->read_buffer), as_result);
        if (watch.fired())
            co_return timed_out();
        if (read_ec)
            co_return fail(fmt::format("WebSocket handshake failed: {}", read_ec.message()));
        head.append(reinterpret_cast<const char*>(impl->read_buffer.data()), n);
    }
    auto checked = ws::check_handshake_response(head, key);
    if (!checked)
        co_return fail(checked.message());
    co_return std::unique_ptr<WsConnection>(new WsConnection(std::move(impl)));
}

Task<Result<void>> WsConnection::send_frame(ws::Opcode opcode,
                                            std::span<const std::uint8_t> payload) {
    auto& s = *m_impl;
    if (s.broken)
        co_return fail("The connection is no longer usable");
    ws::MaskKey mask{};
    RAND_bytes(mask.data(), static_cast<int>(mask.size()));
    auto bytes = ws::encode_frame(opcode, payload, mask);
    auto [ec, n] = co_await asio::async_write(s.stream, asio::buffer(bytes), as_result);
    (void)n;
    if (ec) {
        s.broken = true;
        co_return fail(ec.message());
    }
    co_return ok();
}

Task<Result<void>> WsConnection::send_text(std::string_view text) {
    return send_frame(ws::Opcode::Text,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Task<Result<void>> WsConnection::send_binary(std::span<const std::uint8_t> bytes) {
    return send_frame(ws::Opcode::Binary, bytes);
}

Task<Result<void>> WsConnection::send_ping(std::span<const std::uint8_t> payload) {
    return send_frame(ws::Opcode::Ping, payload);
}

namespace {

WsMessage message_for_frame(ws::Frame frame) {
    switch (frame.opcode) {
    case ws::Opcode::Ping:
        return WsMessage{WsMessage::Kind::Ping, std::move(frame), {}};
    case ws::Opcode::Pong:
        return WsMessage{WsMessage::Kind::Pong, std::move(frame), {}};
    case ws::Opcode::Close:
        return WsMessage{WsMessage::Kind::Close, std::move(frame), {}};
    case ws::Opcode::Text:
        return WsMessage{WsMessage::Kind::Text, std::move(frame), {}};
    default:
        return WsMessage{WsMessage::Kind::Binary, std::move(frame), {}};
    }
}

} // namespace

Task<WsMessage> WsConnection::read(std::optional<Deadline> deadline) {
    auto& s = *m_impl;
    if (s.broken)
        co_return WsMessage{WsMessage::Kind::Error, {}, "The connection is no longer usable"};
    DeadlineWatch watch(co_await asio::this_coro::executor, s.stream.next_layer(), deadline);
    for (;;) {
        auto next = s.parser.next();
        if (!next) {
            s.broken = true;
            co_return WsMessage{WsMessage::Kind::Error, {}, next.message()};
        }
        if (next.value()) {
            ws::Frame frame = std::move(*next.value());
            if (frame.opcode == ws::Opcode::Ping) {
                auto pong = co_await send_frame(ws::Opcode::Pong, frame.payload);
                if (!pong)
                    co_return WsMessage{WsMessage::Kind::Error, {}, pong.message()};
            }
            // A Close is not answered: this client never sends one. The connection is done.
            if (frame.opcode == ws::Opcode::Close)
                s.broken = true;
            co_return message_for_frame(std::move(frame));
        }
        if (watch.fired()) {
            s.broken = true;
            co_return WsMessage{WsMessage::Kind::TimedOut, {}, "deadline has elapsed"};
        }
        auto [ec, n] = co_await s.stream.async_read_some(asio::buffer(s.read_buffer), as_result);
        if (watch.fired()) {
            s.broken = true;
            co_return WsMessage{WsMessage::Kind::TimedOut, {}, "deadline has elapsed"};
        }
        if (ec) {
            s.broken = true;
            if (is_end_of_connection(ec))
                co_return WsMessage{WsMessage::Kind::Ended, {}, ec.message()};
            co_return WsMessage{WsMessage::Kind::Error, {}, ec.message()};
        }
        s.parser.feed(std::span(s.read_buffer.data(), n));
    }
}

} // namespace quillon::net
