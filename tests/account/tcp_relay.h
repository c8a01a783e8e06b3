#pragma once

// A TCP relay on 127.0.0.1 in front of a local service: it forwards the bytes of each
// connection unchanged (TLS included) and runs a hook the moment a client connects, before
// anything reaches the service. Tests use it to change the world while a request is under way.

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillon::testing {

class TcpRelay {
public:
    TcpRelay(std::uint16_t target_port, std::function<void()> on_connect)
        : m_target_port(target_port)
        , m_on_connect(std::move(on_connect)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
            ::listen(m_listener, 4))
            throw std::runtime_error("TcpRelay: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~TcpRelay() {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return addr;
    }

    // Waits for `fd` to become readable, giving up when the relay stops.
    bool readable(int fd) const {
        while (!m_stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void run() {
        while (readable(m_listener)) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            m_on_connect();
            int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = loopback(m_target_port);
            if (service >= 0 &&
                ::connect(service, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                forward(client, service);
            if (service >= 0)
                ::close(service);
            ::close(client);
        }
    }

    // Copies bytes both ways until either side closes.
    void forward(int a, int b) const {
        char buffer[16384];
        while (!m_stopping) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                if (::send(p[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    std::uint16_t m_target_port;
    std::function<void()> m_on_connect;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace quillon::testing
