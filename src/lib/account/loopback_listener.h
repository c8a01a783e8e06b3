#pragma once

// The sign-in's TCP plumbing on 127.0.0.1: a listener whose port the system picks, waits that
// watch a cancel flag and a deadline, one read and one whole write. Plain sockets with poll(),
// since the sign-in is one blocking worker from start to end.

#include "util/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::account {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd) {}
    Socket(Socket&& other) noexcept
        : m_fd(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();
    int fd() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

enum class WaitOutcome { Ready, Cancelled, TimedOut, Failed };

struct WaitResult {
    WaitOutcome outcome;
    std::string error; // for Failed
};

// Binds and listens on 127.0.0.1:0.
Result<Socket> listen_on_loopback();
Result<std::uint16_t> local_port(const Socket& listener);

// Waits until `socket` is readable (for a listener: a connection is waiting), `cancel` reads
// true (looked at every `poll` interval) or `deadline` passes. When a connection and the cancel
// are seen at the same wake-up, one of the two is picked at random.
WaitResult wait_readable(const Socket& socket, const std::atomic<bool>& cancel,
                         std::chrono::steady_clock::time_point deadline,
                         std::chrono::milliseconds poll);

Result<Socket> accept_one(const Socket& listener);
// One read of at most `max_bytes`; an empty text when the peer closed the connection.
Result<std::string> read_once(const Socket& connection, std::size_t max_bytes);
// Writes all of `bytes`; gives false when that failed.
bool write_all(const Socket& connection, std::string_view bytes);

} // namespace quillon::account
