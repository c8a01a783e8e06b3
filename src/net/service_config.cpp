/*
 * Parses "host[:port]" text into a ServiceConfig, with brackets around IPv6 literals, and checks
 * the host's characters and the port's range. It also fills the host and CA file from two
 * environment variables when they are set and non-empty. authority prints the host back, bracketed
 * when it holds a colon, and leaves out port 443.
 */
#include "net/service_config.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

namespace quillon::net {
namespace {

bool is_dns_name(std::string_view host) {
    // Letters, digits, dots and hyphens only, at most 253 characters, not starting with a dot or
    // hyphen; labels themselves are not checked.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-')
        return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            return false;
    return true;
}

// Hex digits, colons and dots with at least one colon, so "::1" passes; the grouping is not
// checked.
bool is_ipv6_literal(std::string_view host) {
    if (host.empty())
        return false;
    for (char c : host)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
            return false;
    return host.find(':') != std::string_view::npos;
}

} // namespace

Result<ServiceConfig> ServiceConfig::parse_host(std::string_view text) {
    auto invalid = [&](std::string_view why) {
        return fail(fmt::format("Invalid service host '{}': {}", text, why));
    };
    ServiceConfig config;
    std::string_view host = text;
    std::optional<std::string_view> port;
    // For "[::1]:8443", close is 4, host is "::1", rest is ":8443" and port is "8443".
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos)
            return invalid("missing ']'");
        host = text.substr(1, close - 1);
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return invalid("expected ':' after ']'");
            port = rest.substr(1);
        }
        if (!is_ipv6_literal(host))
            return invalid("not an IPv6 address");
    } else {
        // The last colon splits off the port, so "a:b:c" leaves host "a:b", which is_dns_name
        // refuses.
        if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
        if (!is_dns_name(host))
            return invalid("expected a host name or address, optionally followed by :port");
    }
    // An empty port, as in "host:", is refused; with no port the default stays.
    if (port) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (port->empty() || ec != std::errc() || end != port->data() + port->size() ||
            value == 0 || value > 65535)
            return invalid("the port must be a number from 1 to 65535");
        config.port = static_cast<std::uint16_t>(value);
    }
    config.host = std::string(host);
    return config;
}

Result<ServiceConfig> ServiceConfig::from_environment() {
    ServiceConfig config;
    // An unset or empty variable leaves the default in place.
    if (const char* host = std::getenv("QUILLON_SERVICE_HOST"); host && *host) {
        auto parsed = parse_host(host);
        if (!parsed)
            return fail(fmt::format("QUILLON_SERVICE_HOST: {}", parsed.message()));
        config = std::move(parsed).value();
    }
    if (const char* ca = std::getenv("QUILLON_CA_FILE"); ca && *ca)
        config.ca_file = std::filesystem::path(ca);
    return config;
}

std::string ServiceConfig::authority() const {
    // Only an IPv6 host holds a colon; "::1" on port 8443 gives "[::1]:8443".
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port == 443)
        return name;
    return name + ":" + std::to_string(port);
}

} // namespace quillon::net
