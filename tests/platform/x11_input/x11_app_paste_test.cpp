// Pastes into real applications on a display of their own with a window manager, through the
// X11 input backend: the transcript arrives once and whole, and the earlier clipboard text comes
// back afterwards, without waiting out the bound for applications that do read.
//
// Chromium (and so every Electron application) reads the clipboard twice for one Ctrl+V: as the
// key goes down and once the page has handled it; LibreOffice's X11 plug-in reads it through a
// second X connection of its process.

#include "log/logging.h"
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_app_support.h"
#include "x11_paste_fixture.h"
#include "x11_test_support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kNeverTaken = "The focused window did not take the text within 3 s";

class X11AppPasteTest : public X11PasteFixture {
protected:
    X11AppPasteTest()
        : X11PasteFixture(x11::make_input_backend()) {}

    void SetUp() override {
        X11PasteFixture::SetUp();
        if (!IsSkipped() && !std::getenv("QUILLON_TEST_WM"))
            GTEST_FAIL() << "run it on a display of its own with a window manager "
                            "(tests/fixtures/desktop/desktop-session)";
    }
};

std::string sized_text(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "wort " + std::to_string(i) + " grüße ";
    return text;
}

// Compares long texts without printing them whole: their sizes and where they first differ.
::testing::AssertionResult same_text(const std::optional<std::string>& got,
                                     const std::string& expected) {
    if (!got)
        return ::testing::AssertionFailure() << "no text";
    if (*got == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got->size() && at < expected.size() && (*got)[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure()
           << got->size() << " bytes instead of " << expected.size() << ", differing from byte "
           << at << ": \"" << got->substr(at, 40) << "\" instead of \"" << expected.substr(at, 40)
           << "\"";
}

// Waits until the window's title ends with `suffix`; gives the last title seen.
std::string wait_for_title(unsigned long window, const std::string& suffix,
                           std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::string title;
    do {
        title = window_title(window);
        if (title.size() >= suffix.size() &&
            title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
            return title;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return title;
}

} // namespace

TEST_F(X11AppPasteTest, ChromiumPastesTheTranscriptOnceBusyOrNot) {
    struct Case {
        const char* name;
        std::string query;
        std::string text;
        bool pastes;
    };
    const Case cases[] = {
        {"idle page", "", "the transcript — grüße, 你好", true},
        {"busy 0.4 s on the key", "stall=keydown&ms=400", "busy on the key", true},
        {"busy 1.5 s on the key", "stall=keydown&ms=1500", "very busy on the key", true},
        {"busy 0.4 s in the paste", "stall=paste&ms=400", "busy in the paste", true},
        {"busy 1.5 s in the paste", "stall=paste&ms=1500", "very busy in the paste", true},
        {"300 KB", "", sized_text(300 * 1024), true},
        {"the page cancels Ctrl+V", "cancel=1", "cancelled", false},
    };
    Chromium chromium;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture->clear();
        const std::string id = std::to_string(++round);
        const auto window = chromium.open(id, c.query);
        ASSERT_TRUE(window) << "the page's window did not come up";
        ASSERT_TRUE(activate_window(*window));
        const std::string earlier = "earlier " + id;
        xclip_write(earlier);

        auto typed = simulator.type_text(c.text);
        ASSERT_TRUE(typed) << typed.message();
        EXPECT_EQ(xclip_read(), earlier);
        const std::string digest = page_digest(c.pastes ? c.text : "");
        const std::string expected = "paste page " + id + (c.pastes ? ": " + digest : "");
        EXPECT_EQ(wait_for_title(*window, expected, 5s), expected);
        EXPECT_EQ(capture->contains(kNeverTaken), !c.pastes);
    }
}

TEST_F(X11AppPasteTest, LibreOfficeWriterPastesTheTranscriptOnce) {
    Writer writer;
    ASSERT_TRUE(writer.window()) << "LibreOffice Writer did not come up";
    for (const std::string& text :
         {std::string("the transcript — grüße, 你好"), sized_text(4000)}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes");
        capture->clear();
        writer.clear();
        ASSERT_TRUE(activate_window(*writer.window()));
        xclip_write("earlier");

        auto typed = simulator.type_text(text);
        ASSERT_TRUE(typed) << typed.message();
        EXPECT_EQ(xclip_read(), "earlier");
        EXPECT_FALSE(capture->contains(kNeverTaken));
        EXPECT_TRUE(same_text(writer.text(), text));
    }
}
