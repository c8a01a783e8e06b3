// A clipboard that changes hands during a paste is no longer ours to restore: the new owner's
// content stands. It may be the user's own copy, made while the paste waited, or a clipboard
// manager that takes every new text over and then serves the transcript to a busy application.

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

class X11ClipboardHandsTest : public X11PasteFixture {
protected:
    X11ClipboardHandsTest()
        : X11PasteFixture(paste_backend()) {}
};

// Whether the paste left the clipboard to another client, logged with that client's window.
bool left_to_new_owner(const logging::CaptureSink& capture) {
    for (const auto& record : capture.records())
        if (record.level == logging::Level::Info &&
            record.message.rfind("The clipboard changed hands during the paste (now window 0x",
                                 0) == 0)
            return true;
    return false;
}

} // namespace

// The manager takes the transcript over at once; the entry, busy at the keystroke, asks late and
// must get the transcript from the manager, not the earlier text put back meanwhile.
TEST_F(X11ClipboardHandsTest, ABusyEntryGetsTheTranscriptFromAManagerThatTakesItOver) {
    int round = 0;
    for (const auto stall : {400ms, 1000ms}) {
        SCOPED_TRACE("entry busy " + std::to_string(stall.count()) + " ms");
        capture->clear();
        PasteTarget entry(PasteTarget::Widget::Entry);
        ASSERT_TRUE(entry.started() && entry.focus());
        xclip_write("earlier " + std::to_string(++round));
        // It takes what comes from now on, the transcript first.
        ClipboardKeeper manager;
        ASSERT_TRUE(manager.ready()) << "the clipboard manager did not come up";
        const std::string transcript = "the transcript " + std::to_string(round) + " — grüße";
        entry.stall_next_paste(stall);

        auto typed = simulator.type_text(transcript);
        ASSERT_TRUE(typed) << typed.message();
        EXPECT_EQ(entry.wait_for_text(transcript), transcript);
        EXPECT_TRUE(left_to_new_owner(*capture));
    }
}

// The user copies something while the paste waits for a window that never asks: the copy is on
// the clipboard afterwards, and the paste ends with the change instead of at its bound.
TEST_F(X11ClipboardHandsTest, ACopyMadeDuringThePasteSurvives) {
    for (const auto copy_at : {140ms, 1000ms}) {
        SCOPED_TRACE("copy at +" + std::to_string(copy_at.count()) + " ms");
        capture->clear();
        RawRequestor focused(/*focused=*/true);
        ASSERT_TRUE(focused.ready());
        xclip_write("earlier");

        auto typed = paste("the transcript");
        ASSERT_TRUE(focused.wait_for_paste_key(5s));
        std::this_thread::sleep_until(Clock::now() + copy_at);
        const std::string copy = "copied at +" + std::to_string(copy_at.count()) + " ms";
        xclip_write(copy);
        ASSERT_EQ(typed.wait_for(InputSimulator::kPasteBound - copy_at - 500ms),
                  std::future_status::ready)
            << "the paste went on waiting after the clipboard had changed hands";
        auto result = typed.get();
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(xclip_read(), copy);
        EXPECT_TRUE(left_to_new_owner(*capture));
    }
}
