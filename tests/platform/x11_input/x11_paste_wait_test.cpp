// Pastes into applications that are slow to ask for the clipboard: the earlier text is put back
// only once the focused application has taken the transcript, every request is answered by its
// time stamp, a window that never asks gets its clipboard back at the bound, and with no focused
// window at all there is nobody to wait for.

#include "log/logging.h"
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_paste_fixture.h"
#include "x11_test_support.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::shared_ptr<InputBackend> paste_backend() {
    static auto instance = x11::make_input_backend();
    return instance;
}

class X11PasteWaitTest : public X11PasteFixture {
protected:
    X11PasteWaitTest()
        : X11PasteFixture(paste_backend()) {}
};

constexpr const char* kNeverTaken = "The focused window did not take the text within 3 s";

} // namespace

// A GTK application whose main loop is busy as Ctrl+V arrives asks for the clipboard late, with
// the key event's time stamp; it still pastes the transcript, and the user's text comes back.
TEST_F(X11PasteWaitTest, ABusyGtkApplicationPastesTheTranscript) {
    std::string large;
    for (int i = 0; large.size() < 600 * 1024; ++i)
        large += "word " + std::to_string(i) + " ";
    struct Case {
        const char* name;
        PasteTarget::Widget widget;
        std::chrono::milliseconds stall;
        std::string text;
    };
    const Case cases[] = {
        {"entry busy 0.4 s", PasteTarget::Widget::Entry, 400ms, "the transcript — grüße"},
        {"entry busy 1.5 s", PasteTarget::Widget::Entry, 1500ms, "a later transcript"},
        {"text view busy 0.4 s, taken incrementally", PasteTarget::Widget::TextView, 400ms, large},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasteTarget target(c.widget);
        ASSERT_TRUE(target.started()) << "the GTK paste target did not come up";
        ASSERT_TRUE(target.focus());
        const std::string earlier = "earlier text " + std::to_string(++round);
        xclip_write(earlier);
        target.stall_next_paste(c.stall);

        auto typed = simulator.type_text(c.text);
        ASSERT_TRUE(typed) << typed.message();
        EXPECT_TRUE(target.wait_for_text(c.text) == c.text);
        EXPECT_EQ(xclip_read(), earlier);
        EXPECT_FALSE(capture->contains(kNeverTaken));
    }
}

// The focused application asks 600 ms after the keystroke, with CurrentTime; another client
// (a clipboard manager: xclip, a process of its own) asks at once. Only the focused one ends the
// wait. Once the text is put back, each request is still answered by its time stamp.
TEST_F(X11PasteWaitTest, OnlyTheFocusedClientEndsTheWaitAndStampsChooseTheText) {
    RawRequestor focused(/*focused=*/true);
    ASSERT_TRUE(focused.ready());
    xclip_write("earlier");

    auto typed = paste("the transcript");
    const auto key_time = focused.wait_for_paste_key(5s);
    ASSERT_TRUE(key_time) << "the keystroke did not reach the focused window";
    const auto key_seen = Clock::now();
    EXPECT_EQ(xclip_read(), "the transcript");
    std::this_thread::sleep_until(key_seen + 600ms);
    EXPECT_EQ(typed.wait_for(0ms), std::future_status::timeout)
        << "the clipboard was put back before the focused window asked";
    EXPECT_EQ(focused.request(0), "the transcript");
    ASSERT_EQ(typed.wait_for(5s), std::future_status::ready);
    auto result = typed.get();
    ASSERT_TRUE(result) << result.message();
    EXPECT_FALSE(capture->contains(kNeverTaken));

    const unsigned long after_restore = focused.server_time();
    struct Stamp {
        const char* name;
        unsigned long time;
        std::string text;
    };
    const Stamp stamps[] = {
        {"stamped with the keystroke, asked after the restore", *key_time, "the transcript"},
        {"stamped after the restore", after_restore, "earlier"},
        {"CurrentTime", 0, "earlier"},
    };
    for (const auto& s : stamps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(focused.request(s.time), s.text);
    }
}

// A focused window that never asks for the text (it takes none): the clipboard comes back at
// the bound, with a warning, and the paste still succeeds.
TEST_F(X11PasteWaitTest, AWindowThatNeverAsksGetsTheClipboardBackAtTheBound) {
    RawRequestor focused(/*focused=*/true);
    ASSERT_TRUE(focused.ready());
    xclip_write("earlier");

    const auto start = Clock::now();
    auto typed = paste("never taken");
    ASSERT_TRUE(focused.wait_for_paste_key(5s));
    const auto key_seen = Clock::now();
    EXPECT_EQ(xclip_read(), "never taken") << "another client's request must not end the wait";
    ASSERT_EQ(typed.wait_for(10s), std::future_status::ready);
    const auto returned = Clock::now();
    auto result = typed.get();
    ASSERT_TRUE(result) << result.message();

    EXPECT_GE(returned - key_seen, InputSimulator::kPasteBound - 100ms);
    EXPECT_LT(returned - start, InputSimulator::kPasteBound + 2s);
    EXPECT_TRUE(capture->contains(kNeverTaken));
    EXPECT_EQ(xclip_read(), "earlier");
}

// With the keyboard focus on no window, or on the root window (a desktop with nothing focused),
// the keystroke reaches no application: the clipboard comes back after the short fixed wait,
// without a warning, and a press is not refused for the length of the bound.
TEST_F(X11PasteWaitTest, WithNoFocusedWindowTheClipboardComesBackAtOnce) {
    struct Case {
        const char* name;
        KeyboardFocus focus;
    };
    logging::set_level(logging::Level::Debug);
    for (const Case c : {Case{"no focus", KeyboardFocus::Nothing},
                         Case{"the root window", KeyboardFocus::RootWindow}}) {
        SCOPED_TRACE(c.name);
        capture->clear();
        ASSERT_TRUE(set_keyboard_focus(c.focus));
        xclip_write("earlier");

        const auto start = Clock::now();
        auto typed = paste("to nobody");
        ASSERT_EQ(typed.wait_for(10s), std::future_status::ready);
        const auto took = Clock::now() - start;
        auto result = typed.get();
        ASSERT_TRUE(result) << result.message();

        EXPECT_LT(took, InputSimulator::kPasteDelay + 1s);
        EXPECT_FALSE(capture->contains(kNeverTaken));
        EXPECT_TRUE(capture->contains(
            "No window had the keyboard focus: restoring the clipboard without waiting"));
        EXPECT_EQ(xclip_read(), "earlier");
    }
    logging::set_level(logging::Level::Info);
    ASSERT_TRUE(set_keyboard_focus(KeyboardFocus::UnderThePointer));
}
