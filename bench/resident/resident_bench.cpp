// resident_bench: what the real program costs while it waits in the tray and over a day of use,
// measured from outside in the desktop session on its whole process tree (the program and its
// WebKit web and network processes):
//   - CPU with the main window shown on Home (the meter running), shown on History, hidden
//     (closed from Home), and while recording a tone, with the program process alone beside it;
//     and whether a capture stream stays open on the microphone;
//   - PSS, private, anonymous and RSS memory of the tree at idle and after two counts of
//     dictations (the growth is read from the anonymous memory, which no other program moves);
//   - get_history of a large history from the page, from the call to its answer;
//   - with the service unreachable (nothing listens on its port; its host name does not
//     resolve), a fresh program each: CPU shown on History and hidden from Home, the failed
//     connects meanwhile, and whether a capture stream stays open.
//
//   ./scripts/test-session build/bench/resident/resident_bench
// Environment (defaults keep a run to a few minutes):
//   QUILLON_BENCH_SECONDS=20        the span each CPU figure is taken over
//   QUILLON_BENCH_DICTATIONS=50,150 the dictation counts memory is read after; the growth is
//                                   taken between them (50,300 is the goal's: about 8 minutes)
//   QUILLON_BENCH_HISTORY=100000    entries in the history that get_history reads
//   QUILLON_BENCH_PROGRAM=<file>    another build of the program (a saved copy, to compare)
//   QUILLON_BENCH_CASES=reachable,refused,unresolved   the cases to run

#include "e2e/dictation_rig.h"
#include "fixtures/app_driver.h"
#include "fixtures/speech_service/speech_service.h"
#include "process_tree.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::max(1, std::atoi(value)) : fallback;
}

std::pair<int, int> dictation_counts() {
    int first = 50, second = 150;
    if (const char* value = std::getenv("QUILLON_BENCH_DICTATIONS"); value && *value)
        std::sscanf(value, "%d,%d", &first, &second);
    first = std::max(1, first);
    return {first, std::max(first + 1, second)};
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

[[noreturn]] void give_up(const std::string& what, AppDriver* app = nullptr) {
    std::fprintf(stderr, "resident_bench: %s\n", what.c_str());
    if (app)
        std::fprintf(stderr, "--- the program's log ---\n%s\n", app->log_text().c_str());
    std::exit(1);
}

template <typename T>
T need(Result<T> result, const std::string& what, AppDriver& app) {
    if (!result)
        give_up(what + ": " + result.message(), &app);
    return std::move(*result);
}

void need(Result<void> result, const std::string& what, AppDriver& app) {
    if (!result)
        give_up(what + ": " + result.message(), &app);
}

// A 440 Hz tone into the virtual microphone for as long as it lives (sox into pacat, in a
// process group of its own so that both end together).
class ToneLoop {
public:
    ToneLoop() {
        const char* sink = std::getenv("QUILLON_TEST_VMIC_SINK");
        if (!sink)
            return;
        const std::string line = "sox -q -n -r 48000 -c 1 -b 16 -t raw - synth 36000 sine 440 "
                                 "vol 0.5 | pacat --playback --raw --rate=48000 --channels=1 "
                                 "--format=s16le -d '" +
                                 std::string(sink) + "'";
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid > 0)
            setpgid(m_pid, m_pid);
    }
    ~ToneLoop() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    ToneLoop(const ToneLoop&) = delete;
    ToneLoop& operator=(const ToneLoop&) = delete;
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

struct CpuFigure {
    double tree = 0;
    double program = 0;
    std::vector<bench::ProcessCpu> processes;
};

CpuFigure measure_cpu(pid_t root, std::chrono::seconds span) {
    const auto before = bench::sample_tree(root);
    const auto from = Clock::now();
    std::this_thread::sleep_for(span);
    const auto after = bench::sample_tree(root);
    CpuFigure figure;
    figure.processes = bench::cpu_between(before, after, Clock::now() - from);
    figure.tree = bench::total_percent(figure.processes);
    for (const auto& p : figure.processes)
        if (p.pid == root)
            figure.program = p.percent;
    return figure;
}

void print_processes(const CpuFigure& figure) {
    for (const auto& p : figure.processes)
        std::printf("      %-22s %6d %6.2f %%\n", p.name.c_str(), p.pid, p.percent);
}

void print_memory(const std::vector<bench::ProcessSample>& tree) {
    for (const auto& p : tree)
        std::printf("      %-22s %6d PSS %7.1f MiB  private %7.1f  anonymous %7.1f  RSS %7.1f\n",
                    p.name.c_str(), p.pid, mib(p.pss_kib), mib(p.private_kib), mib(p.anon_kib),
                    mib(p.rss_kib));
}

// The web processes' anonymous memory (everything but the program and the network process).
long web_anon_kib(const std::vector<bench::ProcessSample>& tree) {
    long sum = 0;
    for (const auto& p : tree)
        if (p.name.rfind("WebKitWebProc", 0) == 0) // comm is cut at 15 characters
            sum += p.anon_kib;
    return sum;
}

json page_value(AppDriver& app, const std::string& script) {
    return need(app.execute(script), "page script", app);
}

void go_to(AppDriver& app, const std::string& page) {
    const auto clicked = need(app.execute("const item = Array.from(document.querySelectorAll("
                                          "'.nav-item')).find((e) => e.textContent.trim() === "
                                          "arguments[0]); if (!item) return false; "
                                          "item.click(); return true;",
                                          json::array({page})),
                              "open " + page, app);
    if (clicked != true)
        give_up("no navigation item " + page, &app);
    auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        auto current = app.execute(
            "return document.querySelector('.nav-item-current')?.textContent.trim() ?? null;");
        if (current && *current == page)
            return;
        std::this_thread::sleep_for(100ms);
    }
    give_up("the page " + page + " did not open", &app);
}

void invoke_ok(AppDriver& app, const std::string& command) {
    auto answer = need(app.invoke(command), command, app);
    if (!answer.ok)
        give_up(command + " was refused: " + answer.value.dump(), &app);
}

std::size_t history_entries(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("entries") || !parsed["entries"].is_array())
        return 0;
    return parsed["entries"].size();
}

// True once the history holds more than `before` entries, false after 20 s.
bool wait_counted(const std::filesystem::path& history, std::size_t before) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (history_entries(history) > before)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// One dictation through the page's hot-key command; true once it is in the history.
bool dictate(AppDriver& app, const std::filesystem::path& history) {
    const auto before = history_entries(history);
    invoke_ok(app, "trigger_hotkey");
    std::this_thread::sleep_for(600ms); // comfortably above the shortest recording
    invoke_ok(app, "trigger_hotkey");
    return wait_counted(history, before);
}

void write_history(const std::filesystem::path& file, int count) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    json entries = json::array();
    for (int id = 1; id <= count; ++id)
        entries.push_back({{"id", id},
                           {"text", "Entry " + std::to_string(id) +
                                        ": a dictated note of ordinary length, about the weekly "
                                        "plan and the meeting notes that followed it."},
                           {"durationSecs", 2.5 + (id % 17)},
                           {"createdAt", now - static_cast<std::uint64_t>(count - id)}});
    const auto part = file.string() + ".part";
    std::ofstream(part) << json{{"entries", entries}}.dump();
    std::filesystem::rename(part, file);
}

struct HistoryTiming {
    double call_ms = 0;
    double other_call_ms = 0; // a cheap call made just after: whether the program stalls
    std::size_t entries = 0;
};

HistoryTiming time_get_history(AppDriver& app) {
    auto answer = need(app.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        const start = performance.now();
        let took = 0, other = -1;
        const big = window.quillon.invoke('get_history', {}).then((value) => {
            took = performance.now() - start;
            return Array.isArray(value) ? value.length : -1;
        });
        const cheap = window.quillon.invoke('get_ws_status', {}).then(() => {
            other = performance.now() - start;
        });
        Promise.all([big, cheap]).then(([entries]) => done({ok: true, took, other, entries}),
                                       (error) => done({ok: false, error: String(error)}));
    )js"),
                       "get_history", app);
    if (!answer.value("ok", false))
        give_up("get_history failed: " + answer.dump(), &app);
    HistoryTiming timing;
    timing.call_ms = answer.value("took", 0.0);
    timing.other_call_ms = answer.value("other", -1.0);
    timing.entries = static_cast<std::size_t>(std::max(0, answer.value("entries", 0)));
    return timing;
}

void row(const std::string& situation, const std::string& measured, const std::string& goal) {
    std::printf("  %-44s %-44s %s\n", situation.c_str(), measured.c_str(), goal.c_str());
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// One case's figures against the goals, printed together at the end.
struct GoalRow {
    std::string situation, measured, goal;
};

struct RunSettings {
    std::chrono::seconds span{20};
    int first_count = 50, second_count = 150, history_size = 100000;
    std::string program; // empty: the build's program
};

void print_load(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1],
                    load[2], sysconf(_SC_NPROCESSORS_ONLN));
}

// Starts the program, waits until its keepalive has logged `keepalive_record` and its main page
// answers, and gives the program's process id.
pid_t start_on_main_page(AppDriver& app, const RunSettings& run,
                         const std::string& keepalive_record, const std::string& what) {
    AppDriverOptions options;
    options.program = run.program;
    need(app.start(options), "start the program", app);
    if (!app.wait_for_log("App setup complete", 60s) || !app.wait_for_log(keepalive_record, 60s))
        give_up("the program did not get ready" + what, &app);
    need(app.switch_to_label("main"), "find the main window", app);
    need(app.wait_for_bridge(), "main page", app);
    const auto found = app.app_pid();
    if (!found)
        give_up("the program's process was not found", &app);
    return *found;
}

// The service reachable: every window state, recording, memory over many dictations and
// get_history.
void reachable_case(const RunSettings& run, std::vector<GoalRow>& rows) {
    const auto span = run.span;
    const int first_count = run.first_count, second_count = run.second_count;
    const int history_size = run.history_size;
    // Holds the virtual microphone at a small latency, as a real microphone delivers.
    VmicKeeper keeper;
    if (!keeper.started())
        give_up("parec could not hold the virtual microphone open");
    SpeechService speech;
    SpeechService::Options service;
    service.behaviour.transcript = "resident bench dictation of {samples} samples";
    const auto port = speech.start(service);
    setenv("QUILLON_SERVICE_HOST", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("QUILLON_CA_FILE", speech.ca_file().c_str(), 1);

    AppDriver app;
    const auto history = app.data_dir() / "history.json";
    const pid_t pid = start_on_main_page(app, run, "WS keepalive: connected", "");

    std::printf("\n== service reachable (the local speech service) ==\n");
    print_load("at the start of the case");

    go_to(app, "Home");
    std::this_thread::sleep_for(10s); // start-up work settles
    const auto idle_memory = bench::sample_tree(pid);

    std::this_thread::sleep_for(2s);
    const auto on_home = measure_cpu(pid, span);
    const int streams_on_home = bench::capture_streams_of(pid);

    go_to(app, "History");
    std::this_thread::sleep_for(3s);
    const auto on_history = measure_cpu(pid, span);

    // Closed from Home, as the title bar's close button does.
    go_to(app, "Home");
    std::this_thread::sleep_for(2s);
    (void)page_value(app, "window.quillon.window.hide(); return 1;");
    std::this_thread::sleep_for(3s);
    const int streams_hidden_start = bench::capture_streams_of(pid);
    const auto hidden = measure_cpu(pid, span);
    const int streams_hidden = bench::capture_streams_of(pid);

    // Recording a tone with the window hidden, as when dictating into another application.
    ToneLoop tone;
    if (!tone.started())
        give_up("the tone into the virtual microphone did not start");
    keeper.wait_settled();
    std::this_thread::sleep_for(1s);
    const auto before_tone = history_entries(history);
    invoke_ok(app, "trigger_hotkey");
    std::this_thread::sleep_for(1s);
    const auto recording = measure_cpu(pid, std::min<std::chrono::seconds>(span, 20s));
    invoke_ok(app, "trigger_hotkey");
    // Its paste waits for a window to take the text, up to its bound when none does (as here),
    // and a press meanwhile is refused: the dictations below start once this one is counted.
    if (!wait_counted(history, before_tone))
        give_up("the recording of the tone was not counted", &app);
    std::this_thread::sleep_for(100ms);

    int failed = 0;
    std::vector<bench::ProcessSample> first_memory, second_memory;
    const auto dictations_from = Clock::now();
    for (int done = 0; done < second_count; ++done) {
        if (!dictate(app, history))
            ++failed;
        std::this_thread::sleep_for(100ms);
        if (done + 1 == first_count || done + 1 == second_count) {
            std::this_thread::sleep_for(5s); // what the processes give back once idle
            (done + 1 == first_count ? first_memory : second_memory) = bench::sample_tree(pid);
        }
    }
    const double dictation_seconds =
        std::chrono::duration<double>(Clock::now() - dictations_from).count();

    // get_history of a large history, from the (hidden) main page.
    write_history(history, history_size);
    std::vector<double> call_ms, other_ms;
    std::size_t entries = 0;
    for (int run = 0; run < 5; ++run) {
        const auto timing = time_get_history(app);
        call_ms.push_back(timing.call_ms);
        other_ms.push_back(timing.other_call_ms);
        entries = timing.entries;
    }
    if (entries != static_cast<std::size_t>(history_size))
        give_up("get_history gave " + std::to_string(entries) + " entries, not " +
                    std::to_string(history_size),
                &app);

    std::printf("\nCPU (%% of one core over %lld s; the tree is the program and its WebKit "
                "processes):\n",
                static_cast<long long>(span.count()));
    for (const auto& [name, figure] :
         {std::pair<const char*, const CpuFigure*>{"shown on Home (meter running)", &on_home},
          {"shown on History", &on_history},
          {"hidden (closed from Home)", &hidden},
          {"recording a tone (window hidden)", &recording}}) {
        std::printf("  %s: tree %.2f %%, program %.2f %%\n", name, figure->tree, figure->program);
        print_processes(*figure);
    }
    std::printf("  capture streams of the program: on Home %d, hidden %d (after 3 s) and %d "
                "(after %lld s more)\n",
                streams_on_home, streams_hidden_start, streams_hidden,
                static_cast<long long>(span.count()));

    std::printf(
        "\nMemory of the tree:\n  at idle: PSS %.1f MiB, private %.1f MiB, RSS sum %.1f MiB\n",
        mib(bench::total_pss_kib(idle_memory)), mib(bench::total_private_kib(idle_memory)),
        mib(bench::total_rss_kib(idle_memory)));
    print_memory(idle_memory);
    for (const auto& [count, tree] :
         {std::pair<int, const std::vector<bench::ProcessSample>*>{first_count, &first_memory},
          {second_count, &second_memory}}) {
        std::printf("  after %d dictations: PSS %.1f MiB, private %.1f MiB, anonymous %.1f MiB "
                    "(web processes %.1f), RSS sum %.1f MiB\n",
                    count, mib(bench::total_pss_kib(*tree)), mib(bench::total_private_kib(*tree)),
                    mib(bench::total_anon_kib(*tree)), mib(web_anon_kib(*tree)),
                    mib(bench::total_rss_kib(*tree)));
        print_memory(*tree);
    }
    std::printf("  %d dictations in %.0f s, %d not counted\n", second_count, dictation_seconds,
                failed);

    std::printf("\nget_history of %d entries from the page, 5 calls: median %.0f ms (min %.0f), "
                "a cheap call made meanwhile answered after median %.0f ms\n",
                history_size, median(call_ms), *std::min_element(call_ms.begin(), call_ms.end()),
                median(other_ms));

    const long growth = bench::total_anon_kib(second_memory) - bench::total_anon_kib(first_memory);
    const long web_growth = web_anon_kib(second_memory) - web_anon_kib(first_memory);
    const long rss_growth =
        bench::total_rss_kib(second_memory) - bench::total_rss_kib(first_memory);
    rows.push_back({"reachable, hidden from Home, " + std::to_string(span.count()) + " s",
                    format("tree %.2f %%, %.0f capture stream(s)", hidden.tree, streams_hidden),
                    "no capture stream; tree <= 0.5 %"});
    rows.push_back({"reachable, shown on History, " + std::to_string(span.count()) + " s",
                    format("tree %.2f %%", on_history.tree), "tree <= 1 %"});
    rows.push_back({"shown on Home, meter running",
                    format("program %.2f %% (tree %.2f %%)", on_home.program, on_home.tree),
                    "program <= 2 %"});
    rows.push_back({"recording a tone", format("tree %.2f %%", recording.tree), "tree <= 40 %"});
    rows.push_back(
        {"memory at idle",
         format("PSS %.0f MiB, private %.0f, RSS sum %.0f", mib(bench::total_pss_kib(idle_memory)),
                mib(bench::total_private_kib(idle_memory)), mib(bench::total_rss_kib(idle_memory))),
         "PSS <= 200 MiB"});
    rows.push_back({"memory " + std::to_string(first_count) + " -> " +
                        std::to_string(second_count) + " dictations",
                    format("anonymous %+.1f MiB (web %+.1f), RSS %+.1f", mib(growth),
                           mib(web_growth), mib(rss_growth)),
                    "<= 5 MiB growth after the first 50"});
    rows.push_back({"get_history of " + std::to_string(history_size) + " entries",
                    format("median %.0f ms", median(call_ms)), "<= 300 ms"});
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The service unreachable at `host`: the keepalive retries for ever. Shown on History, then
// hidden from Home, as a laptop offline spends its day.
void unreachable_case(const RunSettings& run, const std::string& name, const std::string& host,
                      std::vector<GoalRow>& rows) {
    setenv("QUILLON_SERVICE_HOST", host.c_str(), 1);
    unsetenv("QUILLON_CA_FILE"); // as users run it: the system trust store alone
    AppDriver app;
    const pid_t pid =
        start_on_main_page(app, run, "WS keepalive: connect failed", " (" + name + ")");

    std::printf("\n== service unreachable: %s (%s) ==\n", name.c_str(), host.c_str());
    print_load("at the start of the case");
    go_to(app, "Home");
    std::this_thread::sleep_for(10s); // start-up work settles

    go_to(app, "History");
    std::this_thread::sleep_for(3s);
    const auto pill =
        page_value(app, "return document.querySelector('.ws-pill')?.className ?? 'no pill';");
    auto attempts_before = count_of(app.log_text(), "WS keepalive: connect failed");
    const auto on_history = measure_cpu(pid, run.span);
    const auto attempts_history =
        count_of(app.log_text(), "WS keepalive: connect failed") - attempts_before;

    go_to(app, "Home");
    std::this_thread::sleep_for(2s);
    (void)page_value(app, "window.quillon.window.hide(); return 1;");
    std::this_thread::sleep_for(3s);
    const int streams_start = bench::capture_streams_of(pid);
    attempts_before = count_of(app.log_text(), "WS keepalive: connect failed");
    const auto hidden = measure_cpu(pid, run.span);
    const auto attempts_hidden =
        count_of(app.log_text(), "WS keepalive: connect failed") - attempts_before;
    const int streams_end = bench::capture_streams_of(pid);

    std::printf("  the pill on History: %s\n",
                pill.is_string() ? pill.get<std::string>().c_str() : pill.dump().c_str());
    std::printf("  CPU (%% of one core over %lld s):\n", static_cast<long long>(run.span.count()));
    for (const auto& [what, figure, attempts] :
         {std::tuple<const char*, const CpuFigure*, std::size_t>{"shown on History", &on_history,
                                                                 attempts_history},
          {"hidden (closed from Home)", &hidden, attempts_hidden}}) {
        std::printf("  %s: tree %.2f %%, program %.2f %%, %zu failed connects\n", what,
                    figure->tree, figure->program, attempts);
        print_processes(*figure);
    }
    std::printf("  capture streams of the program hidden: %d (after 3 s) and %d (after %lld s "
                "more)\n",
                streams_start, streams_end, static_cast<long long>(run.span.count()));
    rows.push_back({name + ", hidden from Home, " + std::to_string(run.span.count()) + " s",
                    format("tree %.2f %%, %.0f capture stream(s)", hidden.tree,
                           std::max(streams_start, streams_end)),
                    "no capture stream; tree <= 0.5 %"});
    rows.push_back({name + ", shown on History, " + std::to_string(run.span.count()) + " s",
                    format("tree %.2f %%", on_history.tree), "tree <= 1 %"});
}

// A local port where nothing listens: bound, so that no one else takes it, but never listening,
// so that a connect is refused at once.
class RefusingPort {
public:
    RefusingPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            give_up("no local port for the refused case");
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

int main() {
    if (!in_audio_desktop_session())
        give_up("needs the desktop session with its virtual microphone: "
                "./scripts/test-session build/bench/resident/resident_bench");
    RunSettings run;
    run.span = std::chrono::seconds(env_int("QUILLON_BENCH_SECONDS", 20));
    std::tie(run.first_count, run.second_count) = dictation_counts();
    run.history_size = env_int("QUILLON_BENCH_HISTORY", 100000);
    if (const char* program = std::getenv("QUILLON_BENCH_PROGRAM"); program && *program)
        run.program = program;
    std::string cases = "reachable,refused,unresolved";
    if (const char* value = std::getenv("QUILLON_BENCH_CASES"); value && *value)
        cases = value;
    auto wanted = [&](const std::string& name) {
        return ("," + cases + ",").find("," + name + ",") != std::string::npos;
    };

    std::printf("resident_bench: %lld s per CPU figure, dictations %d and %d, history %d "
                "entries, cases %s%s%s\n",
                static_cast<long long>(run.span.count()), run.first_count, run.second_count,
                run.history_size, cases.c_str(), run.program.empty() ? "" : ", program ",
                run.program.c_str());
    print_load("at start");
    std::vector<GoalRow> rows;
    if (wanted("reachable"))
        reachable_case(run, rows);
    if (wanted("refused")) {
        RefusingPort nobody;
        unreachable_case(run, "refused", "127.0.0.1:" + std::to_string(nobody.port()), rows);
    }
    if (wanted("unresolved")) // .invalid never resolves, yet the resolver asks for it
        unreachable_case(run, "unresolved", "quillon-bench.invalid", rows);

    print_load("at the end");
    std::printf("\nAgainst the goals:\n");
    row("situation", "measured", "goal");
    for (const auto& goal : rows)
        row(goal.situation, goal.measured, goal.goal);
    return 0;
}
