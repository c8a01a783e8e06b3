/*
 * Tests InputSimulator::type_text against the fakes from input_fakes.h, comparing the whole
 * ordered log of clipboard, injector and pause actions with lists built from shared pieces. A full
 * paste pauses, opens the clipboard and creates an injector, saves the earlier text and puts the
 * transcript on. It then waits for held keys, sends the paste shortcut and waits for the focused
 * window. Finally it restores or clears the clipboard before the injector and clipboard are
 * dropped. The fixture raises logging to Debug and captures records, so each test also checks the
 * messages logged under the input target at each level.
 */
#include "log/logging.h"
#include "system/input.h"
#include "system/input_fakes.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillon;
using quillon::testing::FakeInputWorld;
using quillon::testing::make_fake_input_simulator;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Actions = std::vector<std::string>;

namespace {

// records() keeps only records with this target, so messages from other parts of the library do
// not enter the expected lists.
constexpr const char* kTarget = "quillon_lib::system::input";

class InputSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Debug is needed because several expected messages are logged at that level; the capture
        // starts per test so only its own records are seen.
        logging::set_level(logging::Level::Debug);
        m_capture = logging::start_capture();
    }
    void TearDown() override {
        // Putting the level back to Info keeps this fixture's setting from reaching later tests.
        logging::stop_capture(m_capture);
        logging::set_level(logging::Level::Info);
    }

    std::shared_ptr<FakeInputWorld> world(std::optional<std::string> clipboard) {
        // A new world for each paste, with every failure off and no held keys, so cases run in a
        // loop never share a log or clipboard.
        auto w = std::make_shared<FakeInputWorld>();
        w->clipboard = std::move(clipboard);
        return w;
    }

    std::vector<std::string> records(logging::Level level) const {
        // Messages of one level, in the order they were logged, so ElementsAre checks both content
        // and order.
        std::vector<std::string> out;
        for (const auto& r : m_capture->records()) {
            if (r.target == kTarget && r.level == level)
                out.push_back(r.message);
        }
        return out;
    }

    std::shared_ptr<logging::CaptureSink> m_capture;
};

// Everything a paste does up to its keystroke, for a clipboard that was read successfully.
Actions paste_until_keystroke(const std::string& text) {
    // The 30 ms pause comes before the clipboard is opened, and the first held-key check comes
    // only after the transcript is on the clipboard.
    return {
        "sleep 30ms", "open clipboard", "create injector", "get text", "set text \"" + text + "\"",
        "check keys"};
}

Actions concat(Actions a, const Actions& b) {
    // The first list is taken by value, so the shared constants are never changed by appending.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The focused application is noted just before the keystroke reaches it.
const Actions kKeystroke = {"expect paste", "press Control", "sleep 10ms",
                            "click v",      "sleep 10ms",    "release Control"};

// At least the fixed pause, then the wait for the focused application up to the bound.
const Actions kWaitForPaste = {"sleep 150ms", "wait for paste 2850ms"};

} // namespace

TEST_F(InputSimulatorTest, EmptyTextTouchesNeitherClipboardNorKeyboard) {
    auto w = world("earlier");
    ASSERT_TRUE(make_fake_input_simulator(w).type_text(""));
    // No backend object is created for empty text, so the log stays empty and the clipboard keeps
    // its text.
    EXPECT_THAT(w->actions(), IsEmpty());
    EXPECT_EQ(w->clipboard_text(), "earlier");
    EXPECT_THAT(records(logging::Level::Debug), ElementsAre("Text is empty, skipping input"));
    EXPECT_THAT(records(logging::Level::Info), IsEmpty());
}

TEST_F(InputSimulatorTest, PastesWithFixedPausesAndRestoresEarlierText) {
    auto w = world("earlier");
    ASSERT_TRUE(make_fake_input_simulator(w).type_text("hello"));

    // The earlier text is saved, "hello" set, Ctrl+V sent, and "earlier" set back before the
    // injector and clipboard are dropped. Lengths are logged in chars: "hello" is 5 and "earlier"
    // 7.
    Actions expected = concat(paste_until_keystroke("hello"), kKeystroke);
    expected = concat(expected, kWaitForPaste);
    expected = concat(expected, {"set text \"earlier\"", "drop injector", "close clipboard"});
    EXPECT_EQ(w->actions(), expected);
    EXPECT_EQ(w->clipboard_text(), "earlier");
    EXPECT_THAT(w->keys_down(), IsEmpty());
    EXPECT_THAT(records(logging::Level::Info),
                ElementsAre("Typing via clipboard: 5 chars", "Text input complete"));
    EXPECT_THAT(records(logging::Level::Debug),
                ElementsAre("Saved clipboard contents (7 chars)", "Text copied to clipboard",
                            "Paste operation complete", "The focused window took the text",
                            "Clipboard contents restored"));
}

TEST_F(InputSimulatorTest, ClipboardWithoutTextIsClearedAfterwards) {
    struct Case {
        const char* name;
        bool read_fails;
    };
    // A clipboard without text and one that cannot be read are handled alike: both log the same
    // "empty" message and end with clear, not a restore. The capture is cleared each round so
    // records hold only this case's messages.
    for (const auto& c : {Case{"no text", false}, Case{"read fails", true}}) {
        SCOPED_TRACE(c.name);
        m_capture->clear();
        // When reading fails the world still holds text, so a clipboard of nullopt afterwards
        // shows that clear ran.
        auto w = world(c.read_fails ? std::optional<std::string>("unreadable") : std::nullopt);
        w->failures.get_text = c.read_fails;
        ASSERT_TRUE(make_fake_input_simulator(w).type_text("hi"));

        Actions expected = concat(paste_until_keystroke("hi"), kKeystroke);
        expected = concat(expected, kWaitForPaste);
        expected = concat(expected, {"clear", "drop injector", "close clipboard"});
        EXPECT_EQ(w->actions(), expected);
        EXPECT_EQ(w->clipboard_text(), std::nullopt);
        EXPECT_THAT(records(logging::Level::Debug),
                    ElementsAre("Clipboard is empty or has no text", "Text copied to clipboard",
                                "Paste operation complete", "The focused window took the text",
                                "Clipboard cleared (was empty before)"));
    }
}

TEST_F(InputSimulatorTest, CountsCodePointsNotBytes) {
    auto w = world("Grüße");
    ASSERT_TRUE(make_fake_input_simulator(w).type_text("你好"));
    // Counts are of code points: "你好" is 6 bytes in UTF-8 but 2 chars, and "Grüße" is 7 bytes but
    // 5 chars.
    EXPECT_THAT(records(logging::Level::Info),
                ElementsAre("Typing via clipboard: 2 chars", "Text input complete"));
    EXPECT_THAT(records(logging::Level::Debug),
                ::testing::Contains("Saved clipboard contents (5 chars)"));
    EXPECT_EQ(w->clipboard_text(), "Grüße");
}

// A failed key action ends the paste at once: the transcript stays on the clipboard, nothing is
// restored, and dropping the injector lets go of the modifier.
TEST_F(InputSimulatorTest, FailedKeyActionLeavesTranscriptAndNoKeyDown) {
    struct Case {
        std::string failing;
        Actions keys_done; // the keystroke up to and including the failing action
        Actions released_on_drop;
    };
    // A failed press leaves nothing held, so the drop releases nothing. When the click or release
    // fails, Control is still recorded as pressed, so dropping the injector releases it and
    // keys_down ends empty.
    const std::vector<Case> cases = {
        {"press Control", {"expect paste", "press Control"}, {}},
        {"click v",
         {"expect paste", "press Control", "sleep 10ms", "click v"},
         {"drop injector: release Control"}},
        {"release Control", kKeystroke, {"drop injector: release Control"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        m_capture->clear();
        auto w = world("earlier");
        w->failures.key_action = c.failing;

        auto result = make_fake_input_simulator(w).type_text("transcript");
        ASSERT_FALSE(result);
        // The injector's own message is returned unchanged as the paste's error.
        EXPECT_EQ(result.message(), "fake injector failed to " + c.failing);

        Actions expected = concat(paste_until_keystroke("transcript"), c.keys_done);
        expected = concat(expected, c.released_on_drop);
        expected = concat(expected, {"drop injector", "close clipboard"});
        EXPECT_EQ(w->actions(), expected);
        EXPECT_EQ(w->clipboard_text(), "transcript");
        EXPECT_THAT(w->keys_down(), IsEmpty());
        // Only the start is logged at Info; "Text input complete" is absent when the paste fails.
        EXPECT_THAT(records(logging::Level::Info), ElementsAre("Typing via clipboard: 10 chars"));
    }
}

TEST_F(InputSimulatorTest, FailureBeforeKeystrokeReturnsTheServicesMessage) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because none of the arranging lambdas captures
        // anything.
        void (*arrange)(FakeInputWorld&);
        std::string message;
        Actions actions;
        std::optional<std::string> clipboard_after;
    };
    // If opening the clipboard fails, no object exists, so nothing is closed; later failures still
    // close what was opened. Only a failure after set_text succeeds leaves "words" on the
    // clipboard.
    const std::vector<Case> cases = {
        {"clipboard cannot be opened",
         [](FakeInputWorld& w) { w.failures.open_clipboard = true; },
         "fake clipboard is unavailable",
         {"sleep 30ms", "open clipboard"},
         "earlier"},
        {"injector cannot be created",
         [](FakeInputWorld& w) { w.failures.create_injector = true; },
         "fake injector is unavailable",
         {"sleep 30ms", "open clipboard", "create injector", "close clipboard"},
         "earlier"},
        {"transcript cannot be put on the clipboard",
         [](FakeInputWorld& w) { w.failures.set_text = true; },
         "fake clipboard refused the text",
         {"sleep 30ms", "open clipboard", "create injector", "get text", "set text \"words\"",
          "drop injector", "close clipboard"},
         "earlier"},
        {"the focused window cannot be found",
         [](FakeInputWorld& w) { w.failures.expect_paste = true; },
         "fake clipboard cannot find the focused window",
         concat(paste_until_keystroke("words"),
                {"expect paste", "drop injector", "close clipboard"}),
         "words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = world("earlier");
        c.arrange(*w);
        auto result = make_fake_input_simulator(w).type_text("words");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ(w->actions(), c.actions);
        EXPECT_EQ(w->clipboard_text(), c.clipboard_after);
        EXPECT_THAT(w->keys_down(), IsEmpty());
    }
}

TEST_F(InputSimulatorTest, FailedRestoreOrClearStillSucceeds) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        logging::Level level;
        std::string record;
    };
    const std::vector<Case> cases = {
        {"restore fails", "earlier", logging::Level::Warn,
         "Failed to restore clipboard contents: fake clipboard refused the text"},
        {"clear fails", std::nullopt, logging::Level::Debug,
         "Failed to clear clipboard: fake clipboard cannot be cleared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_capture->clear();
        auto w = world(c.before);
        // failures.restore makes only the second set_text fail, so the transcript goes on but the
        // restore is refused. Both flags are set in every case, and the earlier content decides
        // which one is hit. A failed restore logs a warning and a failed clear only a Debug
        // record, yet the paste succeeds with "words" left on the clipboard.
        w->failures.restore = true;
        w->failures.clear = true;
        ASSERT_TRUE(make_fake_input_simulator(w).type_text("words"));
        EXPECT_EQ(w->clipboard_text(), "words");
        EXPECT_THAT(records(c.level), ::testing::Contains(c.record));
        EXPECT_THAT(records(logging::Level::Info), ::testing::Contains("Text input complete"));
    }
}

// The user starts the next sentence while this one is pasted: the paste waits for the keys that
// would change its shortcut, and presses it once they are up.
TEST_F(InputSimulatorTest, WaitsForHeldKeysBeforeTheKeystroke) {
    auto w = world("earlier");
    // Each held-key check takes the next entry: Shift+V, Shift+V, Shift, then nothing. After the
    // first check three 10 ms polls follow before the keystroke, giving the 30 ms logged at Debug;
    // the Info message names the keys first seen.
    w->user_keys = {{"Shift", "V"}, {"Shift", "V"}, {"Shift"}, {}};
    ASSERT_TRUE(make_fake_input_simulator(w).type_text("hello"));

    Actions expected = paste_until_keystroke("hello");
    for (int i = 0; i < 3; ++i)
        expected = concat(expected, {"sleep 10ms", "check keys"});
    expected = concat(expected, kKeystroke);
    expected = concat(expected, kWaitForPaste);
    expected = concat(expected, {"set text \"earlier\"", "drop injector", "close clipboard"});
    EXPECT_EQ(w->actions(), expected);
    EXPECT_EQ(w->clipboard_text(), "earlier");
    EXPECT_THAT(records(logging::Level::Info),
                ElementsAre("Typing via clipboard: 5 chars",
                            "Waiting for held keys before the paste: Shift, V",
                            "Text input complete"));
    EXPECT_THAT(records(logging::Level::Debug),
                ::testing::Contains("Held keys released after 30 ms"));
}

// Keys held past the bound, or a keyboard that cannot be asked, end the paste before its
// keystroke: the transcript stays on the clipboard for the user to paste by hand.
TEST_F(InputSimulatorTest, KeysHeldPastTheBoundLeaveTheTranscriptOnTheClipboard) {
    // The expected count of poll sleeps before the paste gives up is the bound divided by the poll
    // interval.
    const auto polls = InputSimulator::kHeldKeyBound / InputSimulator::kHeldKeyPoll;
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> user_keys;
        bool query_fails;
        std::string message;
        long long sleeps; // of kHeldKeyPoll
    };
    // The message names the held keys and says "key" or "keys" by their count; a keyboard that
    // cannot be asked returns its own message.
    const std::vector<Case> cases = {
        {"two keys",
         {{"Shift", "V"}},
         false,
         "The keys Shift, V were still held down after 5 s, so the text was not pasted; it is on "
         "the clipboard",
         polls},
        {"one key",
         {{"Super"}},
         false,
         "The key Super was still held down after 5 s, so the text was not pasted; it is on the "
         "clipboard",
         polls},
        {"keyboard cannot be asked", {}, true, "fake keyboard cannot be asked", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = world("earlier");
        w->user_keys = c.user_keys;
        w->failures.held_keys = c.query_fails;
        auto result = make_fake_input_simulator(w).type_text("transcript");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), c.message);
        const auto actions = w->actions();
        // A failed query stops at the first check with no poll sleep, so the count is zero for
        // that case.
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "sleep 10ms"), c.sleeps);
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "press Control"), 0);
        EXPECT_EQ(w->clipboard_text(), "transcript");
        EXPECT_THAT(w->keys_down(), IsEmpty());
    }
}

// However the wait for the focused application ends, with the clipboard still ours, the earlier
// text is put back and the paste succeeds: the transcript is in the history. Only a window that
// never took the text is worth a warning.
TEST_F(InputSimulatorTest, EveryEndOfTheWaitWithTheClipboardStillOursRestores) {
    struct Case {
        PasteWait outcome;
        logging::Level level;
        std::string record;
    };
    // Every outcome but Replaced restores the earlier text with the same action list; only
    // TimedOut logs at Warn, the others at Debug or Info.
    const std::vector<Case> cases = {
        {PasteWait::Taken, logging::Level::Debug, "The focused window took the text"},
        {PasteWait::TimedOut, logging::Level::Warn,
         "The focused window did not take the text within 3 s"},
        {PasteWait::Quitting, logging::Level::Info,
         "The application is quitting: restoring the clipboard without waiting for the focused "
         "window"},
        {PasteWait::NoFocus, logging::Level::Debug,
         "No window had the keyboard focus: restoring the clipboard without waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        m_capture->clear();
        auto w = world("earlier");
        w->paste_outcome = c.outcome;
        ASSERT_TRUE(make_fake_input_simulator(w).type_text("words"));

        Actions expected = concat(paste_until_keystroke("words"), kKeystroke);
        expected = concat(expected, kWaitForPaste);
        expected = concat(expected, {"set text \"earlier\"", "drop injector", "close clipboard"});
        EXPECT_EQ(w->actions(), expected);
        EXPECT_EQ(w->clipboard_text(), "earlier");
        EXPECT_THAT(records(c.level), ::testing::Contains(c.record));
        // Exactly one warning for a timeout and none for the other outcomes.
        EXPECT_EQ(records(logging::Level::Warn).size(), c.outcome == PasteWait::TimedOut ? 1u : 0u);
        EXPECT_THAT(records(logging::Level::Info), ::testing::Contains("Text input complete"));
    }
}

// A terminal takes Ctrl+V as a key for the shell: it is pasted into with Shift+Insert, from
// PRIMARY or the clipboard, so the transcript goes on both and both are put back. The keystroke
// waits for a held Control too.
TEST_F(InputSimulatorTest, ATerminalIsPastedIntoWithShiftInsertFromBothSelections) {
    struct Case {
        const char* name;
        std::optional<std::string> primary_before;
        bool user_selects_meanwhile;
        std::string restore_primary;
        std::optional<std::string> primary_after;
    };
    // In the third case restore_primary still gets the saved text, but the fake leaves the user's
    // new selection in PRIMARY.
    const Case cases[] = {
        {"PRIMARY held text", "selected", false, "restore primary \"selected\"", "selected"},
        {"PRIMARY held nothing", std::nullopt, false, "restore primary: none", std::nullopt},
        {"the user selects during the paste", "selected", true, "restore primary \"selected\"",
         "the user's selection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = world("earlier");
        w->terminal_focused = true;
        w->primary = c.primary_before;
        w->primary_taken_by_user = c.user_selects_meanwhile;
        // Control is held at the first check and up at the second, so one 10 ms poll precedes the
        // keystroke. The fake logs "check keys with Control" because the shortcut's modifier here
        // is Shift, not Control.
        w->user_keys = {{"Control"}, {}};
        ASSERT_TRUE(make_fake_input_simulator(w).type_text("dictated"));

        // PRIMARY is read right after the clipboard, set right after the transcript, and put back
        // right after the clipboard is restored.
        const Actions expected = {"sleep 30ms",
                                  "open clipboard",
                                  "create injector",
                                  "focused: terminal",
                                  "get text",
                                  "get primary",
                                  "set text \"dictated\"",
                                  "share with primary",
                                  "check keys with Control",
                                  "sleep 10ms",
                                  "check keys with Control",
                                  "expect paste",
                                  "press Shift",
                                  "sleep 10ms",
                                  "click Insert",
                                  "sleep 10ms",
                                  "release Shift",
                                  "sleep 150ms",
                                  "wait for paste 2850ms",
                                  "set text \"earlier\"",
                                  c.restore_primary,
                                  "drop injector",
                                  "close clipboard"};
        EXPECT_EQ(w->actions(), expected);
        EXPECT_EQ(w->clipboard_text(), "earlier");
        EXPECT_EQ(w->primary, c.primary_after);
        EXPECT_THAT(w->keys_down(), IsEmpty());
        EXPECT_TRUE(m_capture->contains("The focused window is a terminal: pasting with "
                                        "Shift+Insert"));
        // Cleared at the end of each round so the next round's contains() sees only its own
        // records.
        m_capture->clear();
    }
}

// Once another client owns the clipboard (the user copied something, or a clipboard manager
// took the transcript over), the earlier text is not put back: the new owner's content stands.
TEST_F(InputSimulatorTest, AClipboardThatChangedHandsIsNotRestored) {
    auto w = world("earlier");
    // No set text or clear follows the wait in the log, so nothing is written over the new owner's
    // content.
    w->paste_outcome = PasteWait::Replaced;
    ASSERT_TRUE(make_fake_input_simulator(w).type_text("words"));

    Actions expected = concat(paste_until_keystroke("words"), kKeystroke);
    expected = concat(expected, kWaitForPaste);
    expected = concat(expected, {"drop injector", "close clipboard"});
    EXPECT_EQ(w->actions(), expected);
    EXPECT_THAT(records(logging::Level::Info),
                ::testing::Contains("The clipboard changed hands during the paste (now another "
                                    "client): leaving it to its new owner, the earlier clipboard "
                                    "is not restored"));
    EXPECT_THAT(records(logging::Level::Info), ::testing::Contains("Text input complete"));
}
