// A paste while the program quits: neither of its waits holds the exit up. Still waiting for
// the user's keys to come up, it gives up with an error and sends no keystroke; waiting for the
// focused window to take the text, it puts the earlier text back at once and succeeds.
//
// The quit signal is raised once per process, never lowered: each case runs in a process of
// its own (see CMakeLists.txt).

#include "log/logging.h"
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "util/quit_signal.h"
#include "x11_paste_fixture.h"
#include "x11_test_support.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class X11PasteQuit : public X11PasteFixture {
protected:
    X11PasteQuit()
        : X11PasteFixture(x11::make_input_backend()) {}

    void SetUp() override {
        X11PasteFixture::SetUp();
        if (quit::requested())
            GTEST_SKIP() << "the quit signal is one-shot: run each case in a process of its own";
    }

    // Raises the quit signal and gives how long the paste took to return after it.
    std::chrono::milliseconds quit_and_time(std::future<Result<void>>& typed) {
        const auto quit_at = Clock::now();
        quit::request();
        typed.wait_for(10s);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quit_at);
    }

    bool logged_within(const std::string& message, std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        while (!capture->contains(message) && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return capture->contains(message);
    }
};

} // namespace

TEST_F(X11PasteQuit, WaitingForHeldKeysGivesUpWithAnError) {
    RawRequestor focused(/*focused=*/true);
    ASSERT_TRUE(focused.ready());
    HeldKeys user;
    ASSERT_TRUE(user.ready() && user.down("Shift_L"));

    auto typed = paste("not pasted");
    ASSERT_TRUE(logged_within("Waiting for held keys before the paste: Shift", 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(quit_and_time(typed), 1s);
    ASSERT_EQ(typed.wait_for(0ms), std::future_status::ready);
    auto result = typed.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Paste stopped: the application is quitting");
    EXPECT_FALSE(control_key_is_down());
    user.release_all();
    EXPECT_FALSE(focused.wait_for_paste_key(300ms)) << "no keystroke may follow the quit";
}

TEST_F(X11PasteQuit, WaitingForTheFocusedWindowRestoresAtOnce) {
    RawRequestor focused(/*focused=*/true);
    ASSERT_TRUE(focused.ready());
    xclip_write("earlier");

    auto typed = paste("never taken");
    ASSERT_TRUE(focused.wait_for_paste_key(5s));
    std::this_thread::sleep_for(400ms); // well inside the wait
    EXPECT_LT(quit_and_time(typed), 1s);
    ASSERT_EQ(typed.wait_for(0ms), std::future_status::ready);
    auto result = typed.get();
    ASSERT_TRUE(result) << result.message();
    EXPECT_TRUE(capture->contains("The application is quitting: restoring the clipboard without "
                                  "waiting for the focused window"));
    EXPECT_FALSE(capture->contains("The focused window did not take the text within 3 s"));
    EXPECT_EQ(xclip_read(), "earlier");
}
