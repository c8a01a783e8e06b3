#pragma once

// One HTTPS exchange over libcurl: a fresh handle per request (nothing is shared between
// calls), a total time-out, and certificate checks that stay on. Callers run it on a blocking
// worker; it blocks until the exchange has ended, or until the program begins to quit.

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> json_body; // sent with Content-Type: application/json
    // Connecting, sending, waiting for the reply and reading its body all end within this.
    std::chrono::milliseconds timeout{10000};
    // Extra authorities to trust (tests); the system's store stays in use.
    std::optional<std::filesystem::path> ca_file;
    // Refuses bodies larger than this (0: no limit).
    std::size_t max_body_bytes = 0;
};

struct Reply {
    long status = 0;
    // As received, in order; names keep their case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set when the status line and headers arrived but the body could not be read whole.
    std::optional<std::string> body_error;

    bool success() const { return status >= 200 && status <= 299; }
    // The first header of that name, compared without regard to case, as raw bytes.
    std::optional<std::string> header(std::string_view name) const;
};

inline constexpr const char* kClientUnavailable = "Failed to create HTTP client";
inline constexpr const char* kStoppedByQuit = "the request was stopped because Quillon is quitting";

// Fails (with curl's description) when no status and headers arrived: no connection, a TLS
// failure, the time-out, a refused header value. A handle that cannot be made fails with
// kClientUnavailable. Once the program begins to quit, an exchange still running ends within
// a fraction of a second and fails with kStoppedByQuit (logged with its address), whatever
// had arrived.
Result<Reply> perform(const Request& request);

} // namespace quillon::http
