// The microphone meter's native cost: the real program with its main window on Home, the meter
// started from the page and a tone playing into the virtual microphone. Samples the program
// process's own CPU (utime + stime; its web processes not counted) over a window, several
// times, and prints the median in percent of one core with the busiest threads of the last
// window; first the same with the meter stopped, so the meter's own share shows apart from the
// program's other idle work. Run inside the desktop session:
//   ./scripts/test-session build/bench/capture/meter_bench [seconds] [windows]
// QUILLON_BENCH_PROGRAM=<a saved copy of another build's quillon> measures that program instead,
// to compare two builds in alternating runs under the same conditions. QUILLON_BENCH_TONE=0
// leaves the microphone silent: the level stays 0, so the page has nothing to draw and only
// the delivery of the events is measured.

#include "e2e/dictation_rig.h"
#include "fixtures/app_driver.h"
#include "process_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace quillon::testing;
using namespace quillon::bench;

namespace {

// Ticks per thread, keyed by "tid name".
std::map<std::string, long long> thread_ticks(pid_t pid) {
    std::map<std::string, long long> out;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string comm = read_file(task.path() / "comm");
        comm.erase(comm.find_last_not_of('\n') + 1);
        out[task.path().filename().string() + " " + comm] =
            static_cast<long long>(cpu_ticks(task.path() / "stat"));
    }
    return out;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!in_audio_desktop_session()) {
        std::fprintf(stderr, "meter_bench: run it inside ./scripts/test-session\n");
        return 2;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    AppDriver app;
    AppDriverOptions options;
    if (const char* program = std::getenv("QUILLON_BENCH_PROGRAM"); program && *program)
        options.program = program;
    if (auto started = app.start(options); !started) {
        std::fprintf(stderr, "meter_bench: %s\n", started.message().c_str());
        return 1;
    }
    const auto pid = app.app_pid();
    if (!pid || !app.switch_to_label("main") || !app.wait_for_bridge()) {
        std::fprintf(stderr, "meter_bench: the main page did not come up\n");
        return 1;
    }
    if (!app.wait_for_log("All components initialized", 30s)) {
        std::fprintf(stderr, "meter_bench: the core did not get ready\n");
        return 1;
    }

    const auto wav = std::filesystem::temp_directory_path() /
                     ("quillon-meter-" + std::to_string(getpid()) + ".wav");
    const char* tone = std::getenv("QUILLON_BENCH_TONE");
    const bool silent = tone && std::string_view(tone) == "0";
    if (!silent && !make_tone_wav(wav, 0.3, seconds * windows + 10.0)) {
        std::fprintf(stderr, "meter_bench: sox could not make the tone\n");
        return 1;
    }
    std::optional<VmicPlayer> player;
    if (!silent)
        player.emplace(wav);
    std::this_thread::sleep_for(3s);

    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const std::filesystem::path stat = "/proc/" + std::to_string(*pid) + "/stat";
    std::map<std::string, long long> before_threads, after_threads;
    auto measure = [&](const char* what) {
        std::vector<double> percents;
        for (int window = 0; window < windows; ++window) {
            before_threads = thread_ticks(*pid);
            const auto before = static_cast<long long>(cpu_ticks(stat));
            const auto from = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            const auto after = static_cast<long long>(cpu_ticks(stat));
            after_threads = thread_ticks(*pid);
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
            percents.push_back(100.0 * static_cast<double>(after - before) /
                               static_cast<double>(ticks_per_second) / wall);
            std::printf("  %s, window %d: %.2f %% of one core\n", what, window + 1,
                        percents.back());
        }
        std::vector<std::pair<long long, std::string>> busiest;
        for (const auto& [thread, ticks] : after_threads)
            busiest.emplace_back(ticks - before_threads[thread], thread);
        std::sort(busiest.rbegin(), busiest.rend());
        std::printf("  busiest threads of the last window (ticks of 1/%ld s):", ticks_per_second);
        for (std::size_t i = 0; i < busiest.size() && i < 8 && busiest[i].first > 0; ++i)
            std::printf(" %s %lld;", busiest[i].second.c_str(), busiest[i].first);
        std::printf("\n");
        return median(percents);
    };

    if (auto stopped = app.invoke("stop_mic_monitor"); !stopped || !stopped->ok) {
        std::fprintf(stderr, "meter_bench: stop_mic_monitor failed\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);
    const double off = measure("meter stopped");
    if (auto started = app.invoke("start_mic_monitor"); !started || !started->ok) {
        std::fprintf(stderr, "meter_bench: start_mic_monitor failed\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);
    const double on = measure("meter running");
    if (player) {
        player->stop();
        std::filesystem::remove(wav);
    }

    std::printf("Program process alone on Home, %s, %d x %d s, medians:\n"
                "  meter stopped %.2f %%, meter running %.2f %% of one core (the meter: %.2f %%)\n",
                silent ? "the microphone silent" : "tone into the microphone", windows, seconds,
                off, on, on - off);
    return 0;
}
