// connect_bench: what one WebSocket connect to the speech service costs the client. The standby
// connection reconnects every few seconds while the service is unreachable and every dictation
// connects afresh, so this CPU is spent on the runtime's task threads again and again.
// Connects kConnects times, one after another, to the local TLS speech service (trusted through
// its CA file, as QUILLON_CA_FILE does) and prints median and 95th percentile of the wall time
// and the mean CPU time of the whole process per connect (the fixture's share included).

#include "fixtures/speech_service/speech_service.h"
#include "net/runtime.h"
#include "net/ws_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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
    rt.shutdown();
    return failed == 0 ? 0 : 1;
}
