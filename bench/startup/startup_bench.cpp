// Start-up figures of the real program, in the desktop session:
//   ./scripts/test-session build/bench/startup/startup_bench [runs]
// - from process start to "App setup complete" in the log (the program started directly);
// - from process start to the end of the main window's page load (through WebDriver, read from
//   the page's own navigation timing against the process's start time);
// - resident memory of the program and of its web processes once started.

#include "fixtures/app_driver.h"
#include "process_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using quillon::testing::AppDriver;
using quillon::testing::AppDriverOptions;
using namespace quillon::bench;

namespace {

// The process's start as Unix milliseconds (boot time plus its start in clock ticks).
double start_epoch_ms(pid_t pid) {
    auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    if (fields.size() < 20)
        return 0;
    double ticks = std::stod(fields[19]);
    double boot = 0;
    std::istringstream kernel(read_file("/proc/stat"));
    for (std::string line; std::getline(kernel, line);)
        if (line.rfind("btime ", 0) == 0)
            boot = std::stod(line.substr(6));
    return (boot + ticks / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> setup_ms, load_ms;
    std::vector<ProcessSample> memory; // the program and every process it started

    for (int run = 0; run < runs; ++run) {
        AppDriver app;
        AppDriverOptions direct;
        direct.webdriver = false;
        auto started = app.start(direct);
        if (!started) {
            std::fprintf(stderr, "start failed: %s\n", started.message().c_str());
            return 1;
        }
        double begin = start_epoch_ms(*app.app_pid());
        while (app.log_text().find("App setup complete") == std::string::npos)
            std::this_thread::sleep_for(1ms);
        auto now = std::chrono::system_clock::now().time_since_epoch();
        setup_ms.push_back(std::chrono::duration<double, std::milli>(now).count() - begin);
        std::this_thread::sleep_for(3s); // let the page and its web processes settle
        if (run == 0)
            memory = sample_tree(*app.app_pid());
    }

    for (int run = 0; run < runs; ++run) {
        AppDriver app;
        auto started = app.start();
        if (!started) {
            std::fprintf(stderr, "WebDriver start failed: %s\n", started.message().c_str());
            return 1;
        }
        double begin = start_epoch_ms(*app.app_pid());
        (void)app.switch_to_label("main");
        auto loaded = app.execute("const n = performance.getEntriesByType('navigation')[0];"
                                  "return performance.timeOrigin + (n ? n.loadEventEnd : 0);");
        if (loaded && loaded->is_number())
            load_ms.push_back(loaded->get<double>() - begin);
    }

    std::printf("runs: %d\n", runs);
    std::printf("process start -> \"App setup complete\": median %.0f ms, min %.0f ms\n",
                median(setup_ms),
                setup_ms.empty() ? 0 : *std::min_element(setup_ms.begin(), setup_ms.end()));
    std::printf(
        "process start -> main page loaded (under WebDriver): median %.0f ms, min %.0f ms\n",
        median(load_ms), load_ms.empty() ? 0 : *std::min_element(load_ms.begin(), load_ms.end()));
    long total = 0;
    std::printf("resident memory 3 s after start-up:\n");
    for (const auto& process : memory) {
        std::printf("  %-24s %8ld KiB\n", process.name.c_str(), process.rss_kib);
        total += process.rss_kib;
    }
    std::printf("  %-24s %8ld KiB\n", "total", total);
    return 0;
}
