#include "lib/account/loopback_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::account {
namespace {

std::string system_error(int code) {
    return std::strerror(code);
}

bool coin_flip() {
    thread_local std::minstd_rand rng{std::random_device{}()};
    return (rng() & 1) != 0;
}

} // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed first, then the other's is taken; a self-move
        // changes nothing.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

Socket::~Socket() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<Socket> listen_on_loopback() {
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts through exec.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd() < 0)
        return fail(system_error(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system choose a free port, which local_port reads back after bind.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail(system_error(errno));
    if (::listen(s.fd(), 8) != 0)
        return fail(system_error(errno));
    return s;
}

Result<std::uint16_t> local_port(const Socket& listener) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(system_error(errno));
    return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

WaitResult wait_readable(const Socket& socket, const std::atomic<bool>& cancel,
                         std::chrono::steady_clock::time_point deadline,
                         std::chrono::milliseconds poll_interval) {
    using namespace std::chrono;
    // The first poll does not wait, so an already readable socket or an already set cancel is seen
    // at once.
    milliseconds wait{0};
    for (;;) {
        pollfd p{socket.fd(), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(wait.count()));
        // An interrupted poll counts as neither ready nor failed and goes round again after the
        // cancel and deadline checks.
        if (n < 0 && errno != EINTR)
            return {WaitOutcome::Failed, system_error(errno)};
        bool ready = n > 0;
        bool cancelled = cancel.load(std::memory_order_relaxed);
        if (ready && cancelled)
            return {coin_flip() ? WaitOutcome::Ready : WaitOutcome::Cancelled, {}};
        if (cancelled)
            return {WaitOutcome::Cancelled, {}};
        if (ready)
            return {WaitOutcome::Ready, {}};
        auto now = steady_clock::now();
        if (now >= deadline)
            return {WaitOutcome::TimedOut, {}};
        // duration_cast truncates, so 1 ms is added to avoid waking just before the deadline: 2.7
        // ms left gives a 3 ms poll. poll_interval caps each wait, so cancel is looked at least
        // that often.
        auto left = duration_cast<milliseconds>(deadline - now) + milliseconds(1);
        wait = std::min(poll_interval, left);
    }
}

Result<Socket> accept_one(const Socket& listener) {
    for (;;) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return Socket(fd);
        if (errno != EINTR)
            return fail(system_error(errno));
    }
}

Result<std::string> read_once(const Socket& connection, std::size_t max_bytes) {
    std::string buffer(max_bytes, '\0');
    for (;;) {
        // A single recv returns whatever has arrived by then, up to max_bytes, and an empty string
        // once the peer has closed.
        ssize_t n = ::recv(connection.fd(), buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (errno != EINTR)
            return fail(system_error(errno));
    }
}

bool write_all(const Socket& connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer give an error rather than SIGPIPE; partial sends
        // continue with the rest, and a zero-byte send or an error gives false.
        ssize_t n = ::send(connection.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace quillon::account
