// What a large history costs on the bridge: get_history at 100,000 entries.
//   ./scripts/test-session build/bench/bridge/bridge_bench [runs]
//   (QUILLON_BENCH_PROGRAM=<a copy of another build's program> measures that one from the page)
// - in process: loading history.json alone, and the whole command through the dispatcher up to
//   the reply text the shell hands the page (no web view);
// - in the real program, from its main page: the time from invoke to the resolved promise (the
//   page has parsed the reply by then), and the longest wait of small calls sent meanwhile, which
//   is how long the program's main thread could not answer anything else.
// Medians of the runs.

#include "config/history.h"
#include "fixtures/app_driver.h"
#include "fixtures/fake_app_handle.h"
#include "lib/command_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quillon;

namespace {

constexpr std::size_t kEntries = 100000;

// One entry a second up to now, so that the start-up's pruning (7 days by default) keeps them.
HistoryFile make_history(std::size_t entries) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    HistoryFile history;
    history.entries.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i)
        history.entries.push_back({i + 1,
                                   "Dictated text number " + std::to_string(i) +
                                       ", with a few words — and ünïcode 中文 and a \"quote\".",
                                   static_cast<double>(i % 60), now - entries + i});
    return history;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename F>
double ms(F&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The length of the answer's JSON text, whichever form the resolver hands over.
template <typename V>
std::size_t text_size(const V& value) {
    if constexpr (requires { value.text(); })
        return value.text().size();
    else
        return value.dump().size();
}

void in_process(const fs::path& dir, int runs) {
    auto app = std::make_shared<testing::FakeAppHandle>(dir);
    const auto file = history_path(app.get());
    std::vector<double> load, command;
    std::size_t reply_bytes = 0;
    CommandDispatcher dispatcher([](std::string, std::function<void()> work) { work(); });
    for (int run = 0; run < runs; ++run) {
        load.push_back(ms([&] { (void)HistoryFile::load(file); }));
        command.push_back(ms([&] {
            dispatcher.dispatch(
                "get_history", nlohmann::json::object(),
                [&] {
                    return CommandContext{app, nullptr};
                },
                shell::CommandResolver([&](bool, auto value) { reply_bytes = text_size(value); }));
        }));
    }
    std::printf("in process (%zu entries, file %.1f MiB, reply %.1f MiB):\n", kEntries,
                static_cast<double>(fs::file_size(file)) / (1 << 20),
                static_cast<double>(reply_bytes) / (1 << 20));
    std::printf("  load history.json            median %6.1f ms\n", median(load));
    std::printf("  get_history to reply text    median %6.1f ms\n", median(command));
}

int from_the_page(int runs) {
    testing::AppDriver app;
    fs::create_directories(app.data_dir());
    std::ofstream(app.data_dir() / "history.json", std::ios::binary)
        << history::to_file_text(make_history(kEntries));
    testing::AppDriverOptions options;
    // Another build of the program (a copy), to compare two versions under the same load.
    if (const char* program = std::getenv("QUILLON_BENCH_PROGRAM"))
        options.program = program;
    if (auto started = app.start(options); !started) {
        std::fprintf(stderr, "start failed: %s\n", started.message().c_str());
        return 1;
    }
    (void)app.switch_to_label("main");
    if (auto bridge = app.wait_for_bridge(); !bridge) {
        std::fprintf(stderr, "no bridge: %s\n", bridge.message().c_str());
        return 1;
    }
    // Small calls every 5 ms while the large one is under way; each waits for the main thread.
    const std::string script = R"js(
        const done = arguments[arguments.length - 1];
        const q = window.quillon;
        let finished = false, longest = 0;
        const pings = [];
        const ping = () => {
            if (finished) return;
            const sent = performance.now();
            pings.push(q.invoke('get_audio_device').then(() => {
                longest = Math.max(longest, performance.now() - sent);
            }));
            setTimeout(ping, 5);
        };
        const start = performance.now();
        const call = q.invoke('get_history');
        setTimeout(ping, 0);
        call.then(async (entries) => {
            const took = performance.now() - start;
            finished = true;
            await Promise.all(pings);
            done({took, longest, entries: entries.length});
        }, (error) => done({error: String(error)}));
    )js";
    // The same call posted raw: when the reply text arrives, and what parsing it in the page
    // takes.
    const std::string raw = R"js(
        const done = arguments[arguments.length - 1];
        const start = performance.now();
        window.webkit.messageHandlers.quillon.postMessage(
            '{"kind":"invoke","command":"get_history","args":{}}').then((reply) => {
            const arrived = performance.now();
            const entries = JSON.parse(reply).value.length;
            done({arrived: arrived - start, parse: performance.now() - arrived, entries,
                  chars: reply.length});
        }, (error) => done({error: String(error)}));
    )js";
    std::vector<double> arrived, parse;
    for (int run = 0; run < runs; ++run) {
        auto answer = app.execute_async(raw);
        if (!answer || !answer->contains("arrived")) {
            std::fprintf(stderr, "raw run %d failed: %s\n", run,
                         answer ? answer->dump().c_str() : answer.message().c_str());
            return 1;
        }
        arrived.push_back((*answer)["arrived"].get<double>());
        parse.push_back((*answer)["parse"].get<double>());
    }
    std::vector<double> took, longest;
    for (int run = 0; run < runs; ++run) {
        auto answer = app.execute_async(script);
        if (!answer || !answer->contains("took")) {
            std::fprintf(stderr, "run %d failed: %s\n", run,
                         answer ? answer->dump().c_str() : answer.message().c_str());
            return 1;
        }
        if ((*answer)["entries"] != kEntries) {
            std::fprintf(stderr, "run %d: %s entries\n", run, (*answer)["entries"].dump().c_str());
            return 1;
        }
        took.push_back((*answer)["took"].get<double>());
        longest.push_back((*answer)["longest"].get<double>());
    }
    std::printf("real program, from the main page:\n");
    std::printf("  invoke -> resolved promise   median %6.0f ms (min %.0f, max %.0f)\n",
                median(took), *std::min_element(took.begin(), took.end()),
                *std::max_element(took.begin(), took.end()));
    std::printf("  longest wait of a small call median %6.0f ms (the program or the page busy)\n",
                median(longest));
    std::printf("  posted raw: reply text there  median %6.0f ms, JSON.parse in the page %.0f ms\n",
                median(arrived), median(parse));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path dir =
        fs::temp_directory_path() / ("quillon-bridge-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "history.json", std::ios::binary)
        << history::to_file_text(make_history(kEntries));
    in_process(dir, runs);
    fs::remove_all(dir);
    if (!std::getenv("QUILLON_TEST_SESSION")) {
        std::printf("real program: skipped (needs ./scripts/test-session)\n");
        return 0;
    }
    return from_the_page(runs);
}
