// latency_bench: how long a dictation keeps the user waiting, with a speech service that answers
// at once. Over a run of dictations (hold the hot key, let go) it measures
//   press   -> the start message and the first audio frame at the service,
//   release -> the last audio frame and the end message at the service,
//   release -> the transcript in the focused X application,
//   release -> the dictation counted (the clipboard restored, the records written),
// and the core's own "[timing]" phases from its log, as median and 95th percentile in ms.
//
// Three paths, all on the real desktop of scripts/test-session:
//   core     the dictation core in this process, its hot-key handler called directly;
//   program  the real program on a display of its own, the hot key (Ctrl+Shift+V) pressed and
//            released on the X server with XTest, as a keyboard does, so the program's key grab,
//            its listener thread and its window shell are all on the way;
//   apps     pastes alone into real applications (a GTK entry, Chromium, LibreOffice Writer) on
//            a display of their own with openbox: the keystroke to the restore of the earlier
//            clipboard text, which is as long as each application takes to read the text.
// Environment: QUILLON_BENCH_PATH=core|program|apps|both (core and program)|all (default all),
// QUILLON_BENCH_DICTATIONS (default 50; the apps path pastes a fifth as often per application),
// QUILLON_BENCH_PROGRAM=<a saved copy of another build's quillon> for the program path, to compare
// two builds in the same conditions, QUILLON_BENCH_READY=once|spread|both (the program path's
// service answers "ready" at once, after 5 to 45 ms, or runs both ways; default both; see
// ready_delay_of), QUILLON_BENCH_VERBOSE=1 (each dictation's times on standard error).

#include "e2e/dictation_rig.h"
#include "figures.h"
#include "fixtures/app_driver.h"
#include "paste_restore.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::testing;
using namespace quillon::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTranscript = "dictation of {samples} samples";
// Comfortably above the 0.3 s a recording must last. The hold varies by a tenth of the pump
// period from one dictation to the next, so releases fall at every point of the pump's cycle
// (and of the hot-key listener's) instead of always just before (or after) a pass.
constexpr auto kShortestHold = 600ms;
std::chrono::milliseconds hold_of(int round) {
    return kShortestHold + std::chrono::milliseconds(10 * (round % 10));
}

// Both the hot-key listener's polls and the pump's passes keep time from the press (the
// listener's from the press it handled, the pump's from the service's "ready"), so a service
// that answers in a millisecond ties the two together: the poll that finds the release then
// always falls at the same point of the pump's cycle, just before a pass or just after one, and
// the release waits on average a quarter or three quarters of a period for the pump instead of
// half of one. A real service answers after a network round trip, which sets that point
// anywhere. So the program path runs twice: with "ready" at once, and with "ready" after 5, 15,
// ... 45 ms (ten dictations each, every hold with every delay), spread over one listener poll.
std::chrono::milliseconds ready_delay_of(int round) {
    return std::chrono::milliseconds(5 + 10 * ((round / 10) % 5));
}

int dictation_count() {
    const char* value = std::getenv("QUILLON_BENCH_DICTATIONS");
    return value && *value ? std::max(1, std::atoi(value)) : 50;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The core logs every record to standard output as well; the figures should stand alone, so
// standard output goes to /dev/null while the dictations run.
class QuietStdout {
public:
    QuietStdout()
        : m_saved(dup(1)) {
        std::fflush(stdout);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        close(null_fd);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

using Frames = std::vector<SpeechService::Frame>;

bool is_message(const SpeechService::Frame& f, const char* type) {
    return f.kind == SpeechService::Frame::Kind::Text &&
           f.data.find(std::string("\"type\":\"") + type + "\"") != std::string::npos;
}

bool has_start(const Frames& frames) {
    return std::any_of(frames.begin(), frames.end(),
                       [](const SpeechService::Frame& f) { return is_message(f, "start"); });
}

bool has_audio(const Frames& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const SpeechService::Frame& f) {
        return f.kind == SpeechService::Frame::Kind::Binary;
    });
}

// Asks the paste target until it shows text, or gives up after a few seconds.
std::optional<Clock::time_point> wait_for_any_text(PasteTarget& target) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        if (!target.text().empty())
            return Clock::now();
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// The figures of one path over its dictations.
struct Figures {
    std::vector<double> press_to_start, press_to_audio;
    std::vector<double> release_to_last_audio, release_to_end, release_to_text, release_to_counted;
    std::map<std::string, std::vector<double>> phases;
    int failures = 0;

    // What the service saw of the dictation released at `released`.
    void note_frames(const Frames& frames, Clock::time_point released) {
        std::optional<Clock::time_point> last_audio, end;
        for (const auto& f : frames) {
            if (f.kind == SpeechService::Frame::Kind::Binary)
                last_audio = f.received;
            if (is_message(f, "end"))
                end = f.received;
        }
        if (last_audio && *last_audio > released)
            release_to_last_audio.push_back(ms_between(released, *last_audio));
        if (end)
            release_to_end.push_back(ms_between(released, *end));
    }

    void print(const std::string& title, int dictations) const {
        std::printf("%s: %d dictations (held %lld to %lld ms), local speech service, the "
                    "transcript at once, %d failed:\n",
                    title.c_str(), dictations, static_cast<long long>(hold_of(0).count()),
                    static_cast<long long>(hold_of(9).count()), failures);
        print_row("press -> start message at the service", press_to_start);
        print_row("press -> first audio frame at the service", press_to_audio);
        print_row("release -> last audio frame at the service", release_to_last_audio);
        print_row("release -> end message at the service", release_to_end);
        print_row("release -> text in the focused application", release_to_text);
        print_row("release -> dictation counted", release_to_counted);
        std::printf("The core's own [timing] phases:\n");
        for (const auto& [phase, values] : phases)
            print_row(phase, values);
    }
};

// "[timing] WS handle ready: 12ms after stop", "[timing] Total stop→text: 130ms", ...
void add_timing_line(const std::string& line, std::map<std::string, std::vector<double>>& phases) {
    static const std::regex record(R"(\[timing\] ([^:]+): (\d+)ms)");
    std::smatch match;
    if (std::regex_search(line, match, record))
        phases[match[1]].push_back(std::stod(match[2]));
}

// The dictation core in this process; its hot-key handler is called directly.
int run_core(int dictations) {
    auto quiet = std::make_unique<QuietStdout>();
    DictationRig rig(kTranscript);
    if (!rig.problem().empty()) {
        quiet.reset();
        std::fprintf(stderr, "latency_bench: %s\n", rig.problem().c_str());
        return 1;
    }
    // One long tone for the whole run, so every dictation hears something.
    const auto wav = rig.work_dir() / "tone.wav";
    if (!make_tone_wav(wav, 0.3, 2.0 * dictations)) {
        quiet.reset();
        std::fprintf(stderr, "latency_bench: sox could not make the tone\n");
        return 1;
    }
    VmicPlayer player(wav);
    std::this_thread::sleep_for(500ms);

    Figures figures;
    for (int round = 0; round < dictations; ++round) {
        rig.target().clear();
        rig.handle().clear();
        rig.speech().clear_frames();
        rig.capture().clear();

        const auto pressed = Clock::now();
        if (auto result = rig.hotkey(); !result) {
            std::fprintf(stderr, "round %d: press: %s\n", round, result.message().c_str());
            ++figures.failures;
            continue;
        }
        if (rig.speech().wait_until(has_start, 5s))
            figures.press_to_start.push_back(ms_between(pressed, Clock::now()));
        if (rig.speech().wait_until(has_audio, 5s))
            figures.press_to_audio.push_back(ms_between(pressed, Clock::now()));
        std::this_thread::sleep_until(pressed + hold_of(round));

        const auto released = Clock::now();
        if (auto result = rig.hotkey(); !result) {
            std::fprintf(stderr, "round %d: release: %s\n", round, result.message().c_str());
            ++figures.failures;
            continue;
        }
        const auto text_seen = wait_for_any_text(rig.target());
        const bool counted = rig.wait_counted();
        const auto counted_at = Clock::now();
        if (!text_seen || !counted) {
            std::fprintf(stderr, "round %d: the dictation did not finish (%s)\n", round,
                         text_seen ? "not counted" : "no text in the application");
            ++figures.failures;
            continue;
        }
        figures.release_to_text.push_back(ms_between(released, *text_seen));
        figures.release_to_counted.push_back(ms_between(released, counted_at));
        figures.note_frames(rig.speech().frames(), released);
        for (const auto& [phase, ms] : timing_records(rig.capture()))
            figures.phases[phase].push_back(ms);
    }
    player.stop();
    quiet.reset();
    figures.print("The core, its hot-key handler called directly", dictations);
    return figures.failures == 0 ? 0 : 1;
}

// The keyboard of the program's display, driven through XTest as a user's keys would be.
class FakeKeyboard {
public:
    explicit FakeKeyboard(const std::string& display)
        : m_display(XOpenDisplay(display.c_str())) {
        if (!m_display)
            return;
        int event_base, error_base, major, minor;
        if (!XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        m_control = XKeysymToKeycode(m_display, XK_Control_L);
        m_alt = XKeysymToKeycode(m_display, XK_Alt_L);
        m_space = XKeysymToKeycode(m_display, XK_space);
    }
    ~FakeKeyboard() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    FakeKeyboard(const FakeKeyboard&) = delete;
    FakeKeyboard& operator=(const FakeKeyboard&) = delete;

    bool ready() const { return m_display && m_control && m_alt && m_space; }

    // Ctrl, Alt, then Space (the default hot key): the press of Space activates the program's grab.
    void press_hotkey() {
        key(m_control, true);
        key(m_alt, true);
        key(m_space, true);
        XSync(m_display, False);
    }
    // Space first (the grab's key; its release is the hot key's release), then the modifiers at
    // once, before the paste's own Ctrl+V comes.
    void release_hotkey() {
        key(m_space, false);
        XFlush(m_display);
        key(m_alt, false);
        key(m_control, false);
        XSync(m_display, False);
    }

private:
    void key(KeyCode code, bool down) {
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    }

    Display* m_display;
    KeyCode m_control = 0, m_alt = 0, m_space = 0;
};

std::size_t history_entries(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("entries") || !parsed["entries"].is_array())
        return 0;
    return parsed["entries"].size();
}

int program_problem(const std::string& what, AppDriver* app = nullptr) {
    std::fprintf(stderr, "latency_bench: %s\n", what.c_str());
    if (app)
        std::fprintf(stderr, "--- the program's log ---\n%s\n", app->log_text().c_str());
    return 1;
}

// One dictation's times from the press, for QUILLON_BENCH_VERBOSE: where the release fell in the
// pump's cycle (its first pass sent the first audio frame) decides how long it waits for a pass.
void print_round(int round, const Frames& frames, Clock::time_point pressed,
                 Clock::time_point released, Clock::time_point text_seen) {
    auto first = [&](auto pred) -> double {
        for (const auto& f : frames)
            if (pred(f))
                return ms_between(pressed, f.received);
        return -1;
    };
    const double start = first([](const auto& f) { return is_message(f, "start"); });
    const double audio =
        first([](const auto& f) { return f.kind == SpeechService::Frame::Kind::Binary; });
    const double end = first([](const auto& f) { return is_message(f, "end"); });
    const double release = ms_between(pressed, released);
    std::fprintf(stderr,
                 "round %2d: start %6.1f  first audio %6.1f  release %6.1f (%5.1f into the pump "
                 "cycle)  end %6.1f (+%5.1f)  text +%6.1f\n",
                 round, start, audio, release, audio < 0 ? -1.0 : std::fmod(release - audio, 100.0),
                 end, end - release, ms_between(released, text_seen));
}

// The real program, its hot key pressed and released on its X server.
int run_program(int dictations, bool spread) {
    VmicKeeper keeper;
    if (!keeper.started())
        return program_problem("parec could not hold the virtual microphone open");
    SpeechService speech;
    SpeechService::Options service;
    service.behaviour.transcript = kTranscript;
    const auto port = speech.start(service);
    setenv("QUILLON_SERVICE_HOST", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("QUILLON_CA_FILE", speech.ca_file().c_str(), 1);

    AppDriver app;
    AppDriverOptions options;
    options.webdriver = false; // nothing scripts the pages; the program runs as a user's does
    if (const char* program = std::getenv("QUILLON_BENCH_PROGRAM"); program && *program)
        options.program = program;
    if (auto started = app.start(options); !started)
        return program_problem("start the program: " + started.message(), &app);
    if (!app.wait_for_log("App setup complete", 60s) ||
        !app.wait_for_log("Hotkey listener thread started", 60s) ||
        !app.wait_for_log("WS keepalive: connected", 60s))
        return program_problem("the program did not get ready", &app);

    // The paste target and the keyboard live on the program's display.
    setenv("DISPLAY", app.display().c_str(), 1);
    auto target_owner = std::make_unique<PasteTarget>();
    PasteTarget& target = *target_owner;
    if (!target.started() || !target.focus())
        return program_problem("the paste target did not start or take the focus", &app);
    auto keyboard_owner = std::make_unique<FakeKeyboard>(app.display());
    FakeKeyboard& keyboard = *keyboard_owner;
    if (!keyboard.ready())
        return program_problem("no XTest keyboard on the program's display", &app);

    const auto work = app.home() / "bench-tone.wav";
    if (!make_tone_wav(work, 0.3, 2.0 * dictations))
        return program_problem("sox could not make the tone");
    VmicPlayer player(work);
    keeper.wait_settled();

    const auto history = app.data_dir() / "history.json";
    std::size_t log_read = app.log_text().size();
    const bool verbose = std::getenv("QUILLON_BENCH_VERBOSE") != nullptr;
    Figures figures;
    for (int round = 0; round < dictations; ++round) {
        target.clear();
        speech.clear_frames();
        const auto before = history_entries(history);
        if (spread) {
            auto behaviour = service.behaviour;
            behaviour.ready.delay = ready_delay_of(round);
            speech.set_behaviour(behaviour);
        }

        const auto pressed = Clock::now();
        keyboard.press_hotkey();
        if (speech.wait_until(has_start, 5s))
            figures.press_to_start.push_back(ms_between(pressed, Clock::now()));
        if (speech.wait_until(has_audio, 5s))
            figures.press_to_audio.push_back(ms_between(pressed, Clock::now()));
        std::this_thread::sleep_until(pressed + hold_of(round));

        const auto released = Clock::now();
        keyboard.release_hotkey();
        const auto text_seen = wait_for_any_text(target);
        bool counted = false;
        const auto deadline = Clock::now() + 20s;
        while (!counted && Clock::now() < deadline) {
            counted = history_entries(history) > before;
            if (!counted)
                std::this_thread::sleep_for(2ms);
        }
        const auto counted_at = Clock::now();
        const std::string pasted = target.text();
        if (!text_seen || !counted || pasted.rfind("dictation of ", 0) != 0) {
            std::fprintf(stderr,
                         "round %d: the dictation did not finish (%s; the application "
                         "shows \"%s\")\n",
                         round, !text_seen ? "no text in the application" : "not counted",
                         pasted.c_str());
            // What the program logged meanwhile, to tell where the dictation stopped.
            const std::string log = app.log_text();
            if (log.size() >= log_read)
                std::fprintf(stderr, "%s\n", log.substr(log_read).c_str());
            log_read = log.size();
            ++figures.failures;
            std::this_thread::sleep_for(1s);
            continue;
        }
        figures.release_to_text.push_back(ms_between(released, *text_seen));
        figures.release_to_counted.push_back(ms_between(released, counted_at));
        const auto frames = speech.frames();
        figures.note_frames(frames, released);
        // The log file starts afresh when it grows too large.
        const std::string log = app.log_text();
        if (log.size() < log_read)
            log_read = 0;
        std::istringstream fresh(log.substr(log_read));
        log_read = log.size();
        for (std::string line; std::getline(fresh, line);)
            add_timing_line(line, figures.phases);
        if (verbose)
            print_round(round, frames, pressed, released, *text_seen);
        // Lets the listener's pause after the release pass, so the next press is not early.
        std::this_thread::sleep_for(100ms);
    }
    player.stop();
    // Their display ends with the program.
    keyboard_owner.reset();
    target_owner.reset();
    app.stop();
    figures.print(spread ? "The real program, its hot key pressed with XTest, \"ready\" after 5 "
                           "to 45 ms"
                         : "The real program, its hot key pressed with XTest, \"ready\" at once",
                  dictations);
    return figures.failures == 0 ? 0 : 1;
}

} // namespace

int main() {
    if (!in_audio_desktop_session()) {
        std::fprintf(stderr, "latency_bench: run it inside ./scripts/test-session\n");
        return 2;
    }
    const char* chosen = std::getenv("QUILLON_BENCH_PATH");
    const std::string path = chosen && *chosen ? chosen : "all";
    if (path != "core" && path != "program" && path != "apps" && path != "both" && path != "all") {
        std::fprintf(stderr,
                     "latency_bench: QUILLON_BENCH_PATH is core, program, apps, both or all\n");
        return 2;
    }
    if (path == "apps")
        return run_apps(std::max(1, dictation_count() / 5));
    const char* ready_choice = std::getenv("QUILLON_BENCH_READY");
    const std::string ready = ready_choice && *ready_choice ? ready_choice : "both";
    if (ready != "once" && ready != "spread" && ready != "both") {
        std::fprintf(stderr, "latency_bench: QUILLON_BENCH_READY is once, spread or both\n");
        return 2;
    }
    const int dictations = dictation_count();
    int status = 0;
    if (path != "program")
        status |= run_core(dictations);
    if (path != "core" && ready != "spread")
        status |= run_program(dictations, false);
    if (path != "core" && ready != "once")
        status |= run_program(dictations, true);
    if (path == "all")
        status |= run_apps(std::max(1, dictations / 5));
    std::printf("Fixed floor:\n"
                "  hot-key listener polls every 50 ms (the real program): a release waits up to "
                "one poll\n"
                "  pump period 100 ms: a press or a release may wait up to one period for a pump "
                "pass\n"
                "  paste delays 30 + 10 ms before the keystroke lands, 10 more before Ctrl goes "
                "up, then 150 ms before the clipboard is restored (200 ms in all)\n");
    return status;
}
