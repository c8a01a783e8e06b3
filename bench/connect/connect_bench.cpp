// connect_bench: what one WebSocket connect to the speech service costs the client. The standby
// connection reconnects every few seconds while the service is unreachable and every dictation
// connects afresh, so this CPU is spent on the runtime's task threads again and again.
// Connects kConnects times, one after another, to the local TLS speech service (trusted through
// its CA file, as QUILLON_CA_FILE does) and prints median and 95th percentile of the wall time
// and the mean CPU time of the whole process per connect (the fixture's share included).
// Then what one failed connect costs, as the standby connection retries while the service is
// unreachable: nothing listens on the port, or the host name does not resolve (with and
// without an extra CA file, which is read on each connect).

#include "fixtures/speech_service/speech_service.h"
#include "net/runtime.h"
#include "net/ws_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConnects = 200;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Nothing listens on the port of a closed socket; the name under .invalid never resolves.
struct FailingCase {
    const char* name;
    std::string host;
    std::uint16_t port;
    bool ca_file;
};

void failed_connects(net::Runtime& rt, const net::ServiceConfig& trusted) {
    constexpr int kFailed = 50;
    const FailingCase cases[] = {
        {"refused", "127.0.0.1", trusted.port, false},
        {"refused, with the CA file", "127.0.0.1", trusted.port, true},
        {"name does not resolve", "quillon-bench.invalid", 443, false},
    };
    std::printf("Failed connects, %d each:\n", kFailed);
    for (const auto& c : cases) {
        net::ServiceConfig config;
        config.host = c.host;
        config.port = c.port;
        if (c.ca_file)
            config.ca_file = trusted.ca_file;
        (void)rt.block_on(net::WsConnection::connect(config)); // the TLS settings, built once
        std::vector<double> wall;
        std::string error;
        const double cpu_before = cpu_ms();
        for (int i = 0; i < kFailed; ++i) {
            const auto t0 = Clock::now();
            auto conn = rt.block_on(net::WsConnection::connect(config));
            wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!conn)
                error = conn.message();
        }
        std::printf("  %-28s wall median %.2f ms   process CPU per connect %.3f ms   (%s)\n",
                    c.name, percentile(wall, 0.5), (cpu_ms() - cpu_before) / kFailed,
                    error.c_str());
    }
}

} // namespace

int main() {
    net::Runtime rt(2, 1);
    testing::SpeechService service;
    service.start();
    const auto config = service.config();
    std::vector<double> wall;
    int failed = 0;
    const double cpu_before = cpu_ms();
    for (int i = 0; i < kConnects; ++i) {
        const auto t0 = Clock::now();
        auto conn = rt.block_on(net::WsConnection::connect(config));
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!conn) {
            ++failed;
            std::fprintf(stderr, "connect failed: %s\n", conn.message().c_str());
        }
    }
    const double cpu_per_connect = (cpu_ms() - cpu_before) / kConnects;
    std::printf("WebSocket connect to the local TLS speech service, %d connects (%d failed)\n",
                kConnects, failed);
    std::printf("  wall time   median %.2f ms   p95 %.2f ms\n", percentile(wall, 0.5),
                percentile(wall, 0.95));
    std::printf("  process CPU per connect (client and fixture) %.2f ms\n", cpu_per_connect);
    service.stop(); // its port now refuses
    failed_connects(rt, config);
    rt.shutdown();
    return failed == 0 ? 0 : 1;
}
