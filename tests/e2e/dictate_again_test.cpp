// Dictating again at once, through the real X hot key: the user holds the hot key for the next
// sentence while the last one is still being transcribed or pasted. The hot key is Ctrl+Shift+V
// here, whose held Shift and V would turn the paste's Ctrl+V into the hot key itself.
//
// The keys are pressed through XTest, as the program presses its paste keystroke, so on this
// display both feed the one XTest device of the master keyboard. What this shows: the server's
// keymap while the user's keys are down, the grab of the hot key taking the keystroke when it is
// sent too early, and what reaches the GTK application. What it does not show: a physical
// keyboard is a device of its own, whose held Control the program's Control press and release
// do not share. Here they do, so the user lets go of Control first: a Control released while the
// paste holds it would release the program's Control as well, which no physical keyboard does.

#include "config/history.h"
#include "e2e/dictation_rig.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = 2ms) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// A tone that lasts the whole test, stopped when the test ends however it ends.
class LongTone {
public:
    explicit LongTone(const std::filesystem::path& wav)
        : m_player(wav) {}
    ~LongTone() { m_player.stop(); }
    bool started() const { return m_player.started(); }

private:
    VmicPlayer m_player;
};

class DictatingAgain : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_audio_desktop_session())
            GTEST_SKIP() << "needs the desktop and virtual microphone of scripts/test-session";
        rig = std::make_unique<DictationRig>("Heard {samples}. ");
        ASSERT_EQ(rig->problem(), "");
        const auto registered = rig->start_hotkey("Ctrl+Shift+KeyV");
        ASSERT_TRUE(registered) << registered.message();
        ASSERT_TRUE(keys.ready());
        wav = rig->work_dir() / "tone.wav";
        ASSERT_TRUE(make_tone_wav(wav, 0.3, 60.0));
    }

    void press() { ASSERT_TRUE(keys.down("Control_L") && keys.down("Shift_L") && keys.down("v")); }
    // Control first: see the top of this file.
    void release() { ASSERT_TRUE(keys.up("Control_L") && keys.up("Shift_L") && keys.up("v")); }

    bool logged(const std::string& message) const { return rig->capture().contains(message); }

    // One dictation by the hot key held for `hold`; gives the seconds the recorder kept.
    double dictate(std::chrono::milliseconds hold) {
        rig->capture().clear();
        rig->handle().clear();
        press();
        EXPECT_TRUE(
            wait_until([&] { return rig->app().current_state() == AppState::Recording; }, 2s))
            << "the press did not start a recording";
        std::this_thread::sleep_for(hold);
        release();
        EXPECT_TRUE(rig->wait_counted()) << "the dictation did not finish";
        const auto recorded = last_recording(rig->capture());
        return recorded ? static_cast<double>(recorded->samples) / recorded->rate : 0.0;
    }

    // All transcripts reported so far since the handle was last cleared, in order.
    std::vector<std::string> transcripts() const {
        std::vector<std::string> out;
        for (const auto& e : rig->handle().events())
            if (e.name == "transcription_result")
                out.push_back(e.payload.get<std::string>());
        return out;
    }

    std::unique_ptr<DictationRig> rig;
    HeldKeys keys;
    std::filesystem::path wav;
};

// The press lands while the paste is finishing (the state Inputting) and is refused; its release
// arrives once the core is idle. Started on that release, every later recording would run from a
// release to the next press and hold the silence between the user's sentences.
TEST_F(DictatingAgain, TheReleaseOfAPressRefusedDuringThePasteStartsNothing) {
    LongTone tone(wav);
    ASSERT_TRUE(tone.started());
    std::this_thread::sleep_for(500ms);

    rig->capture().clear();
    rig->handle().clear();
    press();
    std::this_thread::sleep_for(2s);
    release();
    // The keystroke has gone out; the paste waits its last 150 ms before giving the clipboard
    // back, and the state stays Inputting until then.
    ASSERT_TRUE(wait_until([&] { return logged("Paste operation complete"); }, 20s));
    press();
    ASSERT_TRUE(rig->wait_counted());
    // Refused either way: the core looks at the state, or waits for the paste to end first.
    EXPECT_TRUE(logged("Hotkey triggered, state: inputting"))
        << "the press came too late to land in the paste";
    std::this_thread::sleep_for(1500ms);
    rig->capture().clear();
    release();
    std::this_thread::sleep_for(300ms); // the listener's poll and the core's handling
    EXPECT_EQ(rig->app().current_state(), AppState::Idle);
    EXPECT_FALSE(logged("Starting recording...")) << "the release started a recording";
    std::string pasted = transcripts().at(0);

    // The hot key keeps its phase: each of the next dictations records its own hold, not the
    // pause before it, and is pasted.
    const auto hold = 2s;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("dictation " + std::to_string(round));
        std::this_thread::sleep_for(800ms);
        const double seconds = dictate(hold);
        if (HasFatalFailure())
            return;
        EXPECT_NEAR(seconds, 2.0, 0.35);
        const auto said = transcripts();
        ASSERT_EQ(said.size(), 1u);
        pasted += said[0];
        EXPECT_EQ(rig->target().wait_for_text(pasted), pasted);
    }
    EXPECT_EQ(HistoryFile::load(rig->data_dir() / "history.json").entries.size(), 4u);
}

class DictatingDuringTheTranscription : public DictatingAgain {
protected:
    void SetUp() override {
        DictatingAgain::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A service that takes its time, so the user's next press lands while it thinks.
        SpeechService::Behaviour slow;
        slow.transcript = "Heard {samples}. ";
        slow.result.delay = 1500ms;
        rig->speech().set_behaviour(slow);
    }

    // Dictates for a second and presses again 0.3 s after the release, during the transcription.
    void dictate_and_press_again() {
        rig->capture().clear();
        rig->handle().clear();
        press();
        std::this_thread::sleep_for(1s);
        release();
        std::this_thread::sleep_for(300ms);
        press();
    }
};

// The transcript arrives while the user holds the hot key: sent then, the paste keystroke would
// be the hot key itself and never reach the application. It waits until the keys are let go.
TEST_F(DictatingDuringTheTranscription, ThePasteWaitsUntilTheKeysAreLetGo) {
    const std::string earlier = "the user's own clipboard text";
    xclip_write(earlier);
    LongTone tone(wav);
    ASSERT_TRUE(tone.started());
    std::this_thread::sleep_for(500ms);

    dictate_and_press_again();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(logged("Cannot handle hotkey in state transcribing"));
    EXPECT_TRUE(logged("Waiting for held keys before the paste: Shift, V"));
    EXPECT_EQ(rig->target().text(), "") << "pasted while the keys were held";
    release();

    ASSERT_TRUE(rig->wait_counted());
    const auto said = transcripts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(rig->target().wait_for_text(said[0]), said[0]);
    EXPECT_EQ(xclip_read(), earlier) << "the clipboard is given back";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rig->app().current_state(), AppState::Idle);
    const auto messages = rig->capture().messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Starting recording..."), 1)
        << "a recording started from the second hold";
}

// Keys held past the bound: the dictation fails with a message that names them, and the
// transcript stays on the clipboard for the user to paste.
TEST_F(DictatingDuringTheTranscription, KeysHeldPastTheBoundLeaveTheTextOnTheClipboard) {
    xclip_write("the user's own clipboard text");
    LongTone tone(wav);
    ASSERT_TRUE(tone.started());
    std::this_thread::sleep_for(500ms);

    dictate_and_press_again();
    const std::string expected = "Transcription failed: The keys Shift, V were still held down "
                                 "after 5 s, so the text was not pasted; it is on the clipboard";
    EXPECT_TRUE(rig->handle().wait_for("error", expected, 15s));
    const auto said = transcripts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(xclip_read(), said[0]);
    release();

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rig->target().text(), "");
    EXPECT_EQ(xclip_read(), said[0]);
    EXPECT_EQ(rig->app().current_state(), AppState::Idle);
    const auto messages = rig->capture().messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Starting recording..."), 1)
        << "a recording started from the second hold";
    EXPECT_TRUE(HistoryFile::load(rig->data_dir() / "history.json").entries.empty());
}

} // namespace
} // namespace quillon::testing
