#include "net/ws_connection.h"

#include "net/tls_settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <fmt/format.h>
#include <memory>
#include <openssl/ssl.h>

namespace quillon::net {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The layer under the WebSocket stream: the TLS stream, with a gate on what Beast writes.
//
// Beast answers the server's Close, and fails a connection on a protocol error, by sending a
// Close frame of its own and then shutting TLS down. This client never sends a Close: a
// connection it is done with is dropped. So writes pass while the handshake or one of our own
// sends runs, and for the one Pong Beast writes after each Ping it reports; any other write
// of Beast's own (a Close) is swallowed unsent, and the teardown that follows it closes the
// socket.
class GatedTls {
public:
    using next_layer_type = asio::ssl::stream<tcp::socket>;
    using executor_type = next_layer_type::executor_type;

    GatedTls(asio::io_context& io, asio::ssl::context& tls)
        : m_tls(io, tls) {}

    next_layer_type& next_layer() { return m_tls; }
    const next_layer_type& next_layer() const { return m_tls; }
    executor_type get_executor() { return m_tls.get_executor(); }

    // Lets every write through while our own operation runs.
    void set_open(bool open) { m_open = open; }
    // Lets the next whole write through: the Pong that answers a Ping.
    void allow_pong() { m_pong_permit = true; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return m_tls.async_read_some(buffers, std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(error_code, std::size_t)>(
            [this](auto handler, const Buffers& buffers) {
                if (m_open || m_pong_permit || m_pong_left > 0)
                    return forward(buffers, std::move(handler));
                auto executor = get_executor();
                asio::post(executor, asio::append(std::move(handler), error_code{},
                                                  asio::buffer_size(buffers)));
            },
            token, buffers);
    }

private:
    // TLS writes one buffer per record; a frame's header and payload go out as one, as the
    // service would see them from any other client.
    template <class Buffers, class Handler>
    void forward(const Buffers& buffers, Handler handler) {
        if (m_pong_permit) {
            m_pong_permit = false;
            m_pong_left = asio::buffer_size(buffers);
        }
        auto executor = asio::get_associated_executor(handler, get_executor());
        auto done = asio::bind_executor(
            executor, [this, handler = std::move(handler)](error_code ec, std::size_t n) mutable {
                m_pong_left = ec ? 0 : m_pong_left - std::min(n, m_pong_left);
                std::move(handler)(ec, n);
            });
        const std::size_t total = asio::buffer_size(buffers);
        auto first = asio::buffer_sequence_begin(buffers);
        if (first == asio::buffer_sequence_end(buffers) ||
            asio::const_buffer(*first).size() == total) {
            m_tls.async_write_some(buffers, std::move(done));
            return;
        }
        const std::size_t n = asio::buffer_copy(asio::buffer(m_joined), buffers);
        m_tls.async_write_some(asio::buffer(m_joined.data(), n), std::move(done));
    }

    next_layer_type m_tls;
    bool m_open = false;
    bool m_pong_permit = false;
    std::size_t m_pong_left = 0;
    std::array<std::uint8_t, 16 * 1024> m_joined{};
};

// Beast tears a connection down after a Close; ours is dropped, never shut down politely.
template <class Handler>
void async_teardown(beast::role_type, GatedTls& layer, Handler&& handler) {
    error_code ignored;
    layer.next_layer().next_layer().close(ignored);
    auto executor = layer.get_executor();
    asio::post(executor, asio::append(std::forward<Handler>(handler), error_code{}));
}

// Opens the gate for the life of one of our own operations.
class OpenGate {
public:
    explicit OpenGate(GatedTls& layer)
        : m_layer(layer) {
        m_layer.set_open(true);
    }
    ~OpenGate() { m_layer.set_open(false); }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

private:
    GatedTls& m_layer;
};

// Closes the socket when the deadline passes: the pending operation ends, and so does any
// later step of the operation that started before. The timer runs on the task's strand, so it
// never races the task's own use of the socket. A connection whose deadline passed is done.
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
            socket.close(ignored);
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

bool is_ip_address(const std::string& host) {
    error_code ignored;
    asio::ip::make_address(host, ignored);
    return !ignored;
}

// The request carries what the handshake needs and nothing else, in the order this client
// always sent it: no header the library may add of its own, no extension offered.
void keep_only_handshake_fields(websocket::request_type& request) {
    const std::string host(request[http::field::host]);
    const std::string key(request[http::field::sec_websocket_key]);
    const std::string version(request[http::field::sec_websocket_version]);
    std::vector<std::string> names;
    for (const auto& field : request)
        names.emplace_back(field.name_string());
    for (const auto& name : names)
        request.erase(name);
    request.insert(http::field::host, host);
    request.insert(http::field::upgrade, "websocket");
    request.insert(http::field::connection, "Upgrade");
    request.insert(http::field::sec_websocket_key, key);
    request.insert(http::field::sec_websocket_version, version);
}

std::string handshake_failure(const error_code& ec, const websocket::response_type& response) {
    auto failed = [](std::string_view why) {
        return fmt::format("WebSocket handshake failed: {}", why);
    };
    if (ec == websocket::error::upgrade_declined) {
        if (response.reason().empty())
            return failed(fmt::format("HTTP {}", response.result_int()));
        return failed(
            fmt::format("HTTP {} {}", response.result_int(), std::string_view(response.reason())));
    }
    if (ec == websocket::error::no_sec_accept || ec == websocket::error::bad_sec_accept)
        return failed("wrong Sec-WebSocket-Accept");
    if (ec == websocket::error::bad_http_version || ec == websocket::error::no_connection ||
        ec == websocket::error::no_connection_upgrade || ec == websocket::error::no_upgrade ||
        ec == websocket::error::no_upgrade_websocket)
        return failed("the server did not upgrade the connection");
    if (ec == http::error::header_limit)
        return failed("response head too large");
    if (ec == http::error::end_of_stream || ec == http::error::partial_message)
        return failed(error_code(asio::error::eof).message());
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category())
        return failed("not an HTTP response");
    return failed(ec.message());
}

std::string read_failure(const error_code& ec) {
    if (ec == websocket::error::message_too_big)
        return "WebSocket message too large";
    if (ec.category() == websocket::make_error_code(websocket::error::closed).category())
        return fmt::format("WebSocket protocol error: {}", ec.message());
    return ec.message();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The Close frame's payload as the server sent it: status code, then reason.
std::vector<std::uint8_t> close_payload(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none)
        return {};
    std::vector<std::uint8_t> out(2 + reason.reason.size());
    out[0] = static_cast<std::uint8_t>(reason.code >> 8);
    out[1] = static_cast<std::uint8_t>(reason.code & 0xFF);
    std::copy(reason.reason.begin(), reason.reason.end(), out.begin() + 2);
    return out;
}

} // namespace

struct WsConnection::Impl {
    Impl(asio::io_context& io, std::shared_ptr<asio::ssl::context> tls)
        : ctx(std::move(tls))
        , ws(io, *ctx) {
        ws.read_message_max(kMaxMessageBytes);
        // One frame per message, as the service expects; a buffer big enough that a chunk of
        // audio is masked and written in one go.
        ws.auto_fragment(false);
        ws.write_buffer_bytes(64 * 1024);
        ws.set_option(websocket::stream_base::decorator(keep_only_handshake_fields));
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            on_control(kind, payload);
        });
    }

    GatedTls& layer() { return ws.next_layer(); }
    tcp::socket& socket() { return ws.next_layer().next_layer().next_layer(); }

    void on_control(websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::close)
            return; // handed out when the read ends
        if (kind == websocket::frame_type::ping)
            layer().allow_pong();
        // Callers skip these; a flood of them must not pile up while a message is awaited.
        if (pending.size() >= kMaxPendingControl)
            return;
        const bool ping = kind == websocket::frame_type::ping;
        auto bytes = bytes_of(payload);
        pending.push_back(WsMessage{
            ping ? WsMessage::Kind::Ping : WsMessage::Kind::Pong,
            ws::Frame{ping ? ws::Opcode::Ping : ws::Opcode::Pong, {bytes.begin(), bytes.end()}},
            {}});
    }

    static constexpr std::size_t kMaxPendingControl = 64;

    std::shared_ptr<asio::ssl::context> ctx; // shared; outlives the stream's TLS session
    websocket::stream<GatedTls, false> ws;
    std::deque<WsMessage> pending; // control frames (and then the message) not handed out yet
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

    auto tls = client_tls_context(config.ca_file);
    if (!tls)
        co_return tls.error();
    error_code ec;

    auto impl = std::make_unique<Impl>(io, std::move(tls).value());
    auto& socket = impl->socket();
    auto& tls_stream = impl->layer().next_layer();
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
        SSL_set_tlsext_host_name(tls_stream.native_handle(), config.host.c_str());
    tls_stream.set_verify_callback(asio::ssl::host_name_verification(config.host));
    auto [tls_ec] = co_await tls_stream.async_handshake(asio::ssl::stream_base::client, as_result);
    if (watch.fired())
        co_return timed_out();
    if (tls_ec)
        co_return fail(
            fmt::format("TLS handshake with {} failed: {}", authority, tls_ec.message()));

    websocket::response_type response;
    {
        OpenGate open(impl->layer());
        auto [ws_ec] = co_await impl->ws.async_handshake(response, authority, path, as_result);
        if (watch.fired())
            co_return timed_out();
        if (ws_ec)
            co_return fail(handshake_failure(ws_ec, response));
    }
    // None was offered, so none may be chosen.
    auto extensions = response.find(http::field::sec_websocket_extensions);
    if (extensions != response.end() && !extensions->value().empty())
        co_return fail("WebSocket handshake failed: the server chose an extension");
    co_return std::unique_ptr<WsConnection>(new WsConnection(std::move(impl)));
}

Task<Result<void>> WsConnection::send(ws::Opcode opcode, std::span<const std::uint8_t> payload) {
    auto& s = *m_impl;
    if (s.broken)
        co_return fail("The connection is no longer usable");
    OpenGate open(s.layer());
    error_code ec;
    if (opcode == ws::Opcode::Ping) {
        websocket::ping_data data;
        data.assign(reinterpret_cast<const char*>(payload.data()),
                    std::min(payload.size(), data.max_size()));
        std::tie(ec) = co_await s.ws.async_ping(data, as_result);
    } else {
        s.ws.text(opcode == ws::Opcode::Text);
        std::size_t written = 0;
        std::tie(ec, written) =
            co_await s.ws.async_write(asio::buffer(payload.data(), payload.size()), as_result);
    }
    if (ec) {
        s.broken = true;
        co_return fail(ec.message());
    }
    co_return ok();
}

Task<Result<void>> WsConnection::send_text(std::string_view text) {
    return send(ws::Opcode::Text, bytes_of(text));
}

Task<Result<void>> WsConnection::send_binary(std::span<const std::uint8_t> bytes) {
    return send(ws::Opcode::Binary, bytes);
}

Task<Result<void>> WsConnection::send_ping(std::span<const std::uint8_t> payload) {
    return send(ws::Opcode::Ping, payload);
}

Task<WsMessage> WsConnection::read(std::optional<Deadline> deadline) {
    auto& s = *m_impl;
    auto next_pending = [&] {
        WsMessage out = std::move(s.pending.front());
        s.pending.pop_front();
        return out;
    };
    if (!s.pending.empty())
        co_return next_pending();
    if (s.broken)
        co_return WsMessage{WsMessage::Kind::Error, {}, "The connection is no longer usable"};

    DeadlineWatch watch(co_await asio::this_coro::executor, s.socket(), deadline);
    std::vector<std::uint8_t> payload;
    auto buffer = asio::dynamic_buffer(payload);
    auto [ec, n] = co_await s.ws.async_read(buffer, as_result);
    (void)n;
    WsMessage message{WsMessage::Kind::Binary, {}, {}};
    if (watch.fired()) {
        s.broken = true;
        message = WsMessage{WsMessage::Kind::TimedOut, {}, "deadline has elapsed"};
    } else if (ec == websocket::error::closed) {
        // Not answered: this client never sends a Close. The connection is done.
        s.broken = true;
        message = WsMessage{
            WsMessage::Kind::Close, ws::Frame{ws::Opcode::Close, close_payload(s.ws.reason())}, {}};
    } else if (ec) {
        s.broken = true;
        if (is_end_of_connection(ec))
            message = WsMessage{WsMessage::Kind::Ended, {}, ec.message()};
        else
            message = WsMessage{WsMessage::Kind::Error, {}, read_failure(ec)};
    } else if (s.ws.got_text()) {
        message =
            WsMessage{WsMessage::Kind::Text, ws::Frame{ws::Opcode::Text, std::move(payload)}, {}};
    } else {
        message = WsMessage{
            WsMessage::Kind::Binary, ws::Frame{ws::Opcode::Binary, std::move(payload)}, {}};
    }
    if (s.pending.empty())
        co_return message;
    s.pending.push_back(std::move(message));
    co_return next_pending();
}

} // namespace quillon::net
