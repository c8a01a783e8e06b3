#pragma once

// Where the speech service lives. One host serves both the streaming endpoint ("wss://" host
// "/ws/transcribe") and the REST interface ("https://" host "/api/...").
//
// Developers and tests override it through the environment:
//   QUILLON_SERVICE_HOST  host[:port] of the service (default: the built-in host, port 443)
//   QUILLON_CA_FILE       a PEM file of extra certificate authorities to trust, besides the
//                         system trust store (certificate checks always stay on)

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::net {

inline constexpr const char* kDefaultServiceHost = "api.quillon.app";
inline constexpr const char* kTranscribePath = "/ws/transcribe";

struct ServiceConfig {
    std::string host = kDefaultServiceHost; // a DNS name or an IP address, without brackets
    std::uint16_t port = 443;
    std::optional<std::filesystem::path> ca_file;

    // The built-in host, with the environment's overrides.
    static Result<ServiceConfig> from_environment();
    // Parses host[:port]; IPv6 addresses go in brackets ("[::1]:8443").
    static Result<ServiceConfig> parse_host(std::string_view text);

    // host, or host:port when the port is not 443 (what the Host header and URLs carry).
    std::string authority() const;
    std::string base_url() const { return "https://" + authority(); }
    std::string websocket_url(std::string_view path = kTranscribePath) const {
        return "wss://" + authority() + std::string(path);
    }
};

} // namespace quillon::net
