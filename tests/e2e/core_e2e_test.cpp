// One dictation through the whole core on the real desktop: hold the hot key while a tone plays
// into the virtual microphone, let go, and the service's transcript lands in a focused GTK
// application, with the user's clipboard given back and the dictation counted and kept.

#include "config/history.h"
#include "config/usage.h"
#include "e2e/dictation_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

std::uint64_t samples_in(const std::string& transcript) {
    std::smatch match;
    static const std::regex number(R"(heard (\d+) samples)");
    return std::regex_search(transcript, match, number) ? std::stoull(match[1]) : 0;
}

// The loudest sample of 16-bit little-endian PCM.
int peak_of(const std::string& pcm) {
    int peak = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                                      static_cast<unsigned char>(pcm[i + 1]) << 8);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

class CoreEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_audio_desktop_session())
            GTEST_SKIP() << "needs the desktop and virtual microphone of scripts/test-session";
        rig = std::make_unique<DictationRig>("Grüße: heard {samples} samples");
        ASSERT_EQ(rig->problem(), "");
        wav = rig->work_dir() / "tone.wav";
        // A little silence (the start of a playback is lost), then a tone that lasts well past
        // the release.
        ASSERT_TRUE(make_tone_wav(wav, 0.3, 2.0));
    }

    // Play the tone into the microphone; once it has begun, hold the hot key for a second, let
    // go before the tone ends, and wait for the paste.
    void dictate() {
        rig->handle().clear();
        rig->speech().clear_frames();
        VmicPlayer player(wav);
        ASSERT_TRUE(player.started());
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(rig->hotkey()) << "press";
        EXPECT_EQ(rig->app().current_state(), AppState::Recording);
        std::this_thread::sleep_for(1000ms);
        ASSERT_TRUE(rig->hotkey()) << "release";
        ASSERT_TRUE(rig->wait_counted()) << "the dictation did not finish";
        EXPECT_TRUE(player.wait()) << "paplay failed";
    }

    // The service heard exactly what the recorder kept, the tail after the last pump pass
    // included, and nothing twice or from an earlier recording. Gives the recorded seconds.
    double expect_every_sample_arrived(const std::string& transcript) {
        const auto recorded = last_recording(rig->capture());
        if (!recorded) {
            ADD_FAILURE() << "no \"Recording stopped\" record";
            return 0;
        }
        const std::uint64_t heard = samples_in(transcript);
        EXPECT_EQ(heard * 2, rig->speech().audio().size());
        // Each chunk is resampled on its own and its length truncated, so the service may be short
        // by less than one sample per chunk; a lost tail or a lost capture buffer (20 ms, 320
        // samples) is far more.
        const auto frames = rig->speech().frames();
        const auto chunks = std::count_if(frames.begin(), frames.end(), [](const auto& f) {
            return f.kind == SpeechService::Frame::Kind::Binary;
        });
        EXPECT_NEAR(static_cast<double>(heard), recorded->at_stream_rate(),
                    static_cast<double>(chunks) + 1.0)
            << recorded->samples << " samples at " << recorded->rate << " Hz recorded, " << chunks
            << " chunks";
        // The tone itself (half of full scale) came through, not silence or noise.
        EXPECT_GT(peak_of(rig->speech().audio()), 32767 / 4);
        EXPECT_LT(peak_of(rig->speech().audio()), 32767 * 3 / 4);
        // About the second the key was held; a recorder that captured nothing, or kept an earlier
        // recording's samples, would be far off.
        const double seconds = static_cast<double>(recorded->samples) / recorded->rate;
        EXPECT_GT(seconds, 0.5);
        EXPECT_LT(seconds, 2.0);
        return seconds;
    }

    std::unique_ptr<DictationRig> rig;
    std::filesystem::path wav;
};

TEST_F(CoreEndToEnd, HeldHotkeyPastesTheTranscriptKeepsTheClipboardAndCountsIt) {
    const std::string earlier = "the user's own clipboard text";
    xclip_write(earlier);
    ASSERT_EQ(xclip_read(), earlier);

    dictate();
    if (HasFatalFailure())
        return;

    const auto transcript = rig->transcript();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(rig->target().wait_for_text(*transcript), *transcript) << "pasted text";
    EXPECT_EQ(xclip_read(), earlier) << "the clipboard is given back";
    EXPECT_EQ(rig->app().current_state(), AppState::Idle);
    EXPECT_FALSE(rig->handle().window_log().empty());
    EXPECT_EQ(rig->handle().window_log().back(), "hide recording");

    const double seconds = expect_every_sample_arrived(*transcript);
    const auto whole_seconds = static_cast<std::uint64_t>(std::lround(seconds));
    const auto usage = UsageStats::load_from_file(rig->data_dir() / "usage.json");
    EXPECT_EQ(usage.totalTranscriptions, 1u);
    EXPECT_EQ(usage.todayTranscriptions, 1u);
    EXPECT_EQ(usage.totalCharacters, usage::character_count(*transcript));
    EXPECT_EQ(usage.totalDurationSecs, whole_seconds);

    const auto history = HistoryFile::load(rig->data_dir() / "history.json");
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].text, *transcript);
    EXPECT_EQ(history.entries[0].durationSecs, static_cast<double>(whole_seconds));
}

// The second dictation takes the connection the first one gave back, and its paste follows the
// first one's text in the application.
TEST_F(CoreEndToEnd, ASecondDictationReusesTheConnectionAndAppendsItsText) {
    dictate();
    if (HasFatalFailure())
        return;
    const auto first = rig->transcript();
    ASSERT_TRUE(first);
    ASSERT_EQ(rig->target().wait_for_text(*first), *first);
    const int connections = rig->speech().connections();

    rig->capture().clear();
    dictate();
    if (HasFatalFailure())
        return;
    const auto second = rig->transcript();
    ASSERT_TRUE(second);
    EXPECT_EQ(rig->target().wait_for_text(*first + *second), *first + *second);
    expect_every_sample_arrived(*second);
    EXPECT_EQ(rig->speech().connections(), connections) << "a fresh connection was opened";
    EXPECT_TRUE(rig->capture().contains("WS stream task: using pre-established connection"));

    const auto history = HistoryFile::load(rig->data_dir() / "history.json");
    ASSERT_EQ(history.entries.size(), 2u);
    EXPECT_EQ(history.entries[1].text, *second);
    EXPECT_EQ(UsageStats::load_from_file(rig->data_dir() / "usage.json").totalTranscriptions, 2u);
}

// After a laptop's sleep, a network change or a service restart the standby connection is
// dead; the dictation right after connects afresh and is pasted whole.
TEST_F(CoreEndToEnd, ADictationAfterTheStandbyDiedIsPastedWhole) {
    struct Death {
        const char* name;
        void (*kill)(SpeechService&);
    };
    const Death deaths[] = {
        {"closed with a Close frame", [](SpeechService& s) { s.close_connections(); }},
        {"reset", [](SpeechService& s) { s.reset_connections(); }},
        {"service restarted", [](SpeechService& s) { s.restart(); }},
    };
    std::string pasted;
    for (const auto& death : deaths) {
        SCOPED_TRACE(death.name);
        const int connections = rig->speech().connections();
        death.kill(rig->speech());
        rig->capture().clear();
        dictate();
        if (HasFatalFailure())
            return;
        const auto transcript = rig->transcript();
        ASSERT_TRUE(transcript);
        pasted += *transcript;
        EXPECT_EQ(rig->target().wait_for_text(pasted), pasted) << "pasted text";
        EXPECT_EQ(rig->app().current_state(), AppState::Idle);
        expect_every_sample_arrived(*transcript);

        const auto messages = rig->capture().messages();
        const auto starts_with = [&](const std::string& prefix) {
            return std::any_of(messages.begin(), messages.end(),
                               [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
        };
        EXPECT_TRUE(starts_with("WS stream task: standby connection is dead ("));
        EXPECT_TRUE(starts_with("[WS stream] fresh connect took "));
        EXPECT_EQ(rig->speech().connections(), connections + 1);
    }
    const auto history = HistoryFile::load(rig->data_dir() / "history.json");
    EXPECT_EQ(history.entries.size(), std::size(deaths));
}

} // namespace
} // namespace quillon::testing
