#include "net/hostile_peer.h"

#include "fixtures/test_ca.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>

namespace quillon::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using TlsStream = asio::ssl::stream<tcp::socket>;

class TlsSession : public HostilePeer::Session {
public:
    explicit TlsSession(TlsStream& stream)
        : m_stream(stream) {}

    std::string read_request() override {
        // read_until may read bytes past the blank line; n counts up to and including it, and
        // whatever follows stays in m_input for read_frame.
        const std::size_t n = asio::read_until(m_stream, m_input, "\r\n\r\n");
        std::string head(asio::buffers_begin(m_input.data()),
                         asio::buffers_begin(m_input.data()) + static_cast<std::ptrdiff_t>(n));
        m_input.consume(n);
        return head;
    }

    void send(std::string_view bytes) override {
        asio::write(m_stream, asio::buffer(bytes.data(), bytes.size()));
    }

    std::optional<ClientFrame> read_frame() override {
        auto head = take(2);
        if (!head)
            return std::nullopt;
        const auto b0 = static_cast<std::uint8_t>((*head)[0]);
        const auto b1 = static_cast<std::uint8_t>((*head)[1]);
        // The low seven bits give the length. 126 means a 2-byte big-endian length follows and 127
        // an 8-byte one, so b1 = 0xFE reads two more bytes, and 0x01 0x00 gives 256.
        std::uint64_t length = b1 & 0x7F;
        if (length >= 126) {
            auto extended = take(length == 126 ? 2 : 8);
            if (!extended)
                return std::nullopt;
            length = 0;
            for (char c : *extended)
                length = (length << 8) | static_cast<std::uint8_t>(c);
        }
        std::string mask(4, '\0');
        if (b1 & 0x80) {
            auto key = take(4);
            if (!key)
                return std::nullopt;
            mask = *key;
        }
        auto payload = take(static_cast<std::size_t>(length));
        if (!payload)
            return std::nullopt;
        for (std::size_t i = 0; i < payload->size(); ++i)
            (*payload)[i] = static_cast<char>((*payload)[i] ^ mask[i % 4]);
        return ClientFrame{b0, *payload};
    }

    // Reads until the peer closes or an error occurs, whose code is discarded, and returns what
    // was buffered plus everything read.
    std::string read_until_closed() override {
        error_code ec;
        asio::read(m_stream, m_input, ec);
        std::string rest(asio::buffers_begin(m_input.data()), asio::buffers_end(m_input.data()));
        m_input.consume(m_input.size());
        return rest;
    }

private:
    // Reads at least the shortfall into the shared buffer. A read error is ignored and shows up as
    // too few bytes, which gives nullopt; surplus bytes stay buffered for the next call.
    std::optional<std::string> take(std::size_t n) {
        if (m_input.size() < n) {
            error_code ec;
            asio::read(m_stream, m_input, asio::transfer_at_least(n - m_input.size()), ec);
            if (m_input.size() < n)
                return std::nullopt;
        }
        std::string out(asio::buffers_begin(m_input.data()),
                        asio::buffers_begin(m_input.data()) + static_cast<std::ptrdiff_t>(n));
        m_input.consume(n);
        return out;
    }

    TlsStream& m_stream;
    asio::streambuf m_input;
};

std::string base64(const unsigned char* data, std::size_t size) {
    // EVP_EncodeBlock writes four padded characters per three bytes plus a terminating NUL, hence
    // the +1. The count it returns excludes the NUL, so the resize drops it; 20 bytes give 28
    // characters.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

struct HostilePeer::Impl {
    std::filesystem::path dir;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::filesystem::path ca_file;
    std::mutex mutex;
    int connection_fd = -1; // shut down to end a script that waits for the client
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread thread;
};

HostilePeer::HostilePeer(Script script)
    : m_impl(std::make_unique<Impl>()) {
    auto& s = *m_impl;
    s.dir = make_temp_dir("quillon-hostile-peer-");
    auto ca = TestCa::create(s.dir);
    s.ca_file = ca.certificate();
    auto server = ca.issue("localhost", {"localhost"}, {"127.0.0.1"});
    s.tls.use_certificate_chain_file(server.certificate.string());
    s.tls.use_private_key_file(server.private_key.string(), asio::ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(endpoint.protocol());
    s.acceptor.bind(endpoint);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();
    // The thread holds the Impl by reference; the Impl outlives it because the destructor joins
    // the thread before m_impl is destroyed.
    s.thread = std::thread([&s, script = std::move(script)] {
        try {
            TlsStream stream(s.io, s.tls);
            s.acceptor.accept(stream.next_layer());
            {
                std::lock_guard lock(s.mutex);
                s.connection_fd = stream.next_layer().native_handle();
            }
            error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (!ec) {
                TlsSession session(stream);
                script(session);
            }
            std::lock_guard lock(s.mutex);
            // The descriptor is cleared before the stream is destroyed at the end of the try
            // block, so the destructor never shuts down a descriptor already closed.
            s.connection_fd = -1;
        } catch (const std::exception&) {
            // The client went away in the middle of the script: the test sees what it got.
        }
        s.done.set_value();
    });
}

HostilePeer::~HostilePeer() {
    auto& s = *m_impl;
    {
        std::lock_guard lock(s.mutex);
        // Shutting down the live connection makes the script's blocked read or write fail. With no
        // connection yet, the listening socket is shut down instead, so the blocked accept throws
        // and the thread's catch absorbs it.
        if (s.connection_fd >= 0)
            ::shutdown(s.connection_fd, SHUT_RDWR);
        else
            ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    }
    s.thread.join();
    std::error_code ignored;
    std::filesystem::remove_all(s.dir, ignored);
}

net::ServiceConfig HostilePeer::config() const {
    net::ServiceConfig config;
    // The host name matches the name on the issued server certificate, and ca_file is the test CA
    // certificate for the client to trust.
    config.host = "localhost";
    config.port = m_impl->port;
    config.ca_file = m_impl->ca_file;
    return config;
}

bool HostilePeer::wait(std::chrono::milliseconds timeout) {
    return m_impl->finished.wait_for(timeout) == std::future_status::ready;
}

std::string accept_for(std::string_view request) {
    const std::string_view field = "Sec-WebSocket-Key: ";
    auto start = request.find(field);
    if (start == std::string_view::npos)
        return {};
    start += field.size();
    // If no CRLF follows, find returns npos and the key runs to the end of the request. The key
    // joined with the fixed handshake string is hashed with SHA-1 and base64-encoded to form
    // Sec-WebSocket-Accept; a request without the field gives an empty string.
    auto key = request.substr(start, request.find("\r\n", start) - start);
    std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    return base64(digest, SHA_DIGEST_LENGTH);
}

std::string switching_protocols(std::string_view request) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept_for(request) + "\r\n\r\n";
}

// Server frames are unmasked. A length under 126 goes in the second byte; otherwise 126 is
// followed by 2 bytes or 127 by 8, most significant first. For 300: 0x7E, 0x01, 0x2C.
std::string server_frame_header(std::uint8_t first_byte, std::uint64_t length) {
    std::string out(1, static_cast<char>(first_byte));
    if (length < 126) {
        out += static_cast<char>(length);
    } else if (length <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((length >> shift) & 0xFF);
    }
    return out;
}

std::string server_frame(std::uint8_t first_byte, std::string_view payload) {
    return server_frame_header(first_byte, payload.size()) + std::string(payload);
}

} // namespace quillon::testing
