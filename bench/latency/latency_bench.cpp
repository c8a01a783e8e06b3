// latency_bench: how long a dictation keeps the user waiting, with a speech service that answers
// at once. Over a run of dictations (hold the hot key, let go) it measures
//   press   -> the first audio frame at the service,
//   release -> the transcript in the focused X application,
//   release -> the dictation counted (the clipboard restored, the records written),
// and the core's own "[timing]" phases from its log, as median and 95th percentile in ms.

#include "e2e/dictation_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kDictations = 50;
// Comfortably above the 0.3 s a recording must last. The hold varies by a tenth of the pump
// period from one dictation to the next, so releases fall at every point of the pump's cycle
// instead of always just before (or after) a pass.
constexpr auto kShortestHold = 600ms;
std::chrono::milliseconds hold_of(int round) {
    return kShortestHold + std::chrono::milliseconds(10 * (round % 10));
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

void print_row(const std::string& name, const std::vector<double>& values) {
    // Padded by characters, not bytes: the phase names may hold an arrow.
    std::string padded = name;
    const auto characters =
        static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    padded.append(characters < 44 ? 44 - characters : 0, ' ');
    std::printf("  %s median %8.1f ms   p95 %8.1f ms   (n=%zu)\n", padded.c_str(),
                percentile(values, 0.5), percentile(values, 0.95), values.size());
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

bool has_start(const std::vector<SpeechService::Frame>& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const SpeechService::Frame& f) {
        return f.kind == SpeechService::Frame::Kind::Text;
    });
}

bool has_audio(const std::vector<SpeechService::Frame>& frames) {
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

} // namespace

int main() {
    if (!in_audio_desktop_session()) {
        std::fprintf(stderr, "latency_bench: run it inside ./scripts/test-session\n");
        return 2;
    }
    auto quiet = std::make_unique<QuietStdout>();
    DictationRig rig("dictation of {samples} samples");
    if (!rig.problem().empty()) {
        std::fprintf(stderr, "latency_bench: %s\n", rig.problem().c_str());
        return 1;
    }
    // One long tone for the whole run, so every dictation hears something.
    const auto wav = rig.work_dir() / "tone.wav";
    if (!make_tone_wav(wav, 0.3, 2.0 * kDictations)) {
        std::fprintf(stderr, "latency_bench: sox could not make the tone\n");
        return 1;
    }
    VmicPlayer player(wav);
    std::this_thread::sleep_for(500ms);

    std::vector<double> press_to_start, press_to_audio, release_to_text, release_to_counted;
    std::map<std::string, std::vector<double>> phases;
    int failures = 0;
    for (int round = 0; round < kDictations; ++round) {
        rig.target().clear();
        rig.handle().clear();
        rig.speech().clear_frames();
        rig.capture().clear();

        const auto pressed = Clock::now();
        if (auto result = rig.hotkey(); !result) {
            std::fprintf(stderr, "round %d: press: %s\n", round, result.message().c_str());
            ++failures;
            continue;
        }
        if (rig.speech().wait_until(has_start, 5s))
            press_to_start.push_back(ms_between(pressed, Clock::now()));
        if (rig.speech().wait_until(has_audio, 5s))
            press_to_audio.push_back(ms_between(pressed, Clock::now()));
        std::this_thread::sleep_until(pressed + hold_of(round));

        const auto released = Clock::now();
        if (auto result = rig.hotkey(); !result) {
            std::fprintf(stderr, "round %d: release: %s\n", round, result.message().c_str());
            ++failures;
            continue;
        }
        const auto text_seen = wait_for_any_text(rig.target());
        const bool counted = rig.wait_counted();
        const auto counted_at = Clock::now();
        if (!text_seen || !counted) {
            std::fprintf(stderr, "round %d: the dictation did not finish (%s)\n", round,
                         text_seen ? "not counted" : "no text in the application");
            ++failures;
            continue;
        }
        release_to_text.push_back(ms_between(released, *text_seen));
        release_to_counted.push_back(ms_between(released, counted_at));
        for (const auto& [phase, ms] : timing_records(rig.capture()))
            phases[phase].push_back(ms);
    }
    player.stop();
    quiet.reset();

    std::printf("Dictation latency over %d dictations (held %lld to %lld ms), local speech "
                "service answering at once, %d failed:\n",
                kDictations, static_cast<long long>(hold_of(0).count()),
                static_cast<long long>(hold_of(9).count()), failures);
    print_row("press -> start message at the service", press_to_start);
    print_row("press -> first audio frame at the service", press_to_audio);
    print_row("release -> text in the focused application", release_to_text);
    print_row("release -> dictation counted", release_to_counted);
    std::printf("The core's own [timing] phases:\n");
    for (const auto& [phase, values] : phases)
        print_row(phase, values);
    std::printf("Fixed floor:\n"
                "  pump period 100 ms: a press or a release may wait up to one period for a pump "
                "pass\n"
                "  paste delays 30 + 10 + 10 ms before the keystroke lands, then 150 ms before the "
                "clipboard is restored (200 ms in all)\n");
    return failures == 0 ? 0 : 1;
}
