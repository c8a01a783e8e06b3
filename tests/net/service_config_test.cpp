/*
 * Checks how ServiceConfig turns a host text into a host, a port and an authority, refuses texts
 * that could change the address, builds the wss and https addresses from one host, and reads
 * overrides from the environment. Parsing is driven directly through parse_host. from_environment
 * is checked three times in order: with both variables set, with a bad host, and with both unset,
 * which also leaves the process environment without them for later tests.
 */
#include "net/service_config.h"

#include <cstdlib>
#include <gtest/gtest.h>

using quillon::net::ServiceConfig;

TEST(ServiceConfig, ParsesHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
        const char* authority;
    };
    // The authority drops the default port 443, so "host:443" prints as "host", and it keeps the
    // brackets of an IPv6 literal that host itself does not carry.
    const Case cases[] = {
        {"speech.example.com", "speech.example.com", 443, "speech.example.com"},
        {"localhost:8443", "localhost", 8443, "localhost:8443"},
        {"127.0.0.1:9000", "127.0.0.1", 9000, "127.0.0.1:9000"},
        {"[::1]:8443", "::1", 8443, "[::1]:8443"},
        {"[::1]", "::1", 443, "[::1]"},
        {"host:443", "host", 443, "host"},
    };
    for (const auto& c : cases) {
        auto parsed = ServiceConfig::parse_host(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.message();
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
        EXPECT_EQ(parsed->authority(), c.authority) << c.text;
    }
}

TEST(ServiceConfig, RefusesHostsThatWouldChangeTheAddress) {
    // Anything that could smuggle a path, credentials or another scheme into the URL.
    for (const char* text : {"", "host:", "host:0", "host:65536", "host:12x", "evil.com/path",
                             "user@host", "host name", "https://host", "[::1", "[::1]x", "-host"}) {
        // Every refusal, whatever its cause, starts with the same prefix, checked by rfind at
        // position 0.
        auto parsed = ServiceConfig::parse_host(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.message().rfind("Invalid service host '", 0), 0u) << parsed.message();
    }
}

TEST(ServiceConfig, BuildsBothAddressesFromOneHost) {
    auto config = ServiceConfig::parse_host("localhost:8443").value();
    EXPECT_EQ(config.websocket_url(), "wss://localhost:8443/ws/transcribe");
    EXPECT_EQ(config.base_url(), "https://localhost:8443");
    EXPECT_EQ(ServiceConfig{}.websocket_url(), "wss://api.quillon.app/ws/transcribe");
}

TEST(ServiceConfig, TakesOverridesFromTheEnvironment) {
    setenv("QUILLON_SERVICE_HOST", "localhost:9443", 1);
    setenv("QUILLON_CA_FILE", "/tmp/ca.pem", 1);
    auto config = ServiceConfig::from_environment();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->authority(), "localhost:9443");
    ASSERT_TRUE(config->ca_file);
    EXPECT_EQ(config->ca_file->string(), "/tmp/ca.pem");

    // A bad value is reported as the parse_host message prefixed by the variable's name.
    setenv("QUILLON_SERVICE_HOST", "bad host", 1);
    auto bad = ServiceConfig::from_environment();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "QUILLON_SERVICE_HOST: Invalid service host 'bad host': expected a "
                             "host name or address, optionally followed by :port");

    // With both variables gone the defaults come back: the public host and no CA file.
    unsetenv("QUILLON_SERVICE_HOST");
    unsetenv("QUILLON_CA_FILE");
    auto defaults = ServiceConfig::from_environment();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->authority(), "api.quillon.app");
    EXPECT_FALSE(defaults->ca_file);
}
