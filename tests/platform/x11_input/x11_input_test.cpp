// The X11 clipboard and key injector against a real X server, other X clients (xclip) and a
// real GTK application. All of it shares the one clipboard of the display, so this program runs
// alone (RUN_SERIAL) and its tests one after the other.

#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testing;

namespace {

// One backend for the whole program, as the application has one for the whole process: the
// clipboard's text lives in its selection owner.
std::shared_ptr<InputBackend> backend() {
    static auto instance = x11::make_input_backend();
    return instance;
}

// Records a non-fatal failure with the backend's message and returns null. EXPECT is used because
// ASSERT cannot stand in a function that returns a value, so callers follow with
// ASSERT_TRUE(clipboard) to stop the test.
std::unique_ptr<Clipboard> open_clipboard() {
    auto clipboard = backend()->open_clipboard();
    EXPECT_TRUE(clipboard) << clipboard.message();
    return clipboard ? std::move(clipboard.value()) : nullptr;
}

// Plain ASCII, multibyte UTF-8 in several scripts including a four-byte character, then quotes,
// newlines, tabs and markup. A target that mangles the encoding or escapes a character shows up as
// a mismatch.
const std::vector<std::string> kTexts = {
    "plain words",
    "Grüße, 你好, привет 👋",
    "He said \"don't\" — 'quoted'\nsecond line\n\ttabbed </script><script>alert(1)</script>",
};

class X11InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all when the session's X server is
        // missing.
        if (!in_desktop_session())
            GTEST_SKIP() << "needs the X server of scripts/test-session";
    }
};

} // namespace

TEST_F(X11InputTest, OtherClientsReadTheTextWeOwn) {
    auto clipboard = open_clipboard();
    ASSERT_TRUE(clipboard);
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(clipboard->set_text(text));
        // Each text target must hand back the very same UTF-8 bytes.
        EXPECT_EQ(xclip_read("UTF8_STRING"), text);
        EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), text);
        EXPECT_EQ(xclip_read("TEXT"), text);
    }

    ASSERT_TRUE(clipboard->set_text("Grüße 你好"));
    // Characters outside Latin-1 are expected as one question mark each.
    EXPECT_EQ(xclip_read("STRING"), "Gr\xFC\xDF"
                                    "e ??")
        << "STRING is Latin-1";
    auto targets = xclip_read("TARGETS");
    ASSERT_TRUE(targets);
    // The TARGETS reply is searched as one string, so only each name's presence is checked, not
    // the order.
    for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "text/plain;charset=utf-8"})
        EXPECT_NE(targets->find(target), std::string::npos) << target;
    // nullopt here means xclip got nothing for that target.
    EXPECT_EQ(xclip_read("image/png"), std::nullopt) << "only text is offered";
}

TEST_F(X11InputTest, ReadsTheTextOfAnotherOwner) {
    auto clipboard = open_clipboard();
    ASSERT_TRUE(clipboard);
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        xclip_write(text);
        auto read = clipboard->get_text();
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(read.value(), text);
    }
}

TEST_F(X11InputTest, ClearedClipboardHasNoOwnerAndNoText) {
    auto clipboard = open_clipboard();
    ASSERT_TRUE(clipboard);
    ASSERT_TRUE(clipboard->set_text("soon gone"));
    ASSERT_TRUE(clipboard->clear());
    // With no owner, xclip reads nothing, and get_text still succeeds, with nullopt. An empty
    // clipboard is not an error.
    EXPECT_EQ(xclip_read(), std::nullopt);
    auto read = clipboard->get_text();
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read.value(), std::nullopt);
}

TEST_F(X11InputTest, OwnerThatNeverAnswersReadsAsNoText) {
    SilentOwner hung;
    ASSERT_TRUE(hung.owns());
    auto clipboard = open_clipboard();
    ASSERT_TRUE(clipboard);
    // The owner never answers, so get_text has to return rather than hang. It reports no text, not
    // a failure.
    auto read = clipboard->get_text();
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read.value(), std::nullopt);

    // And the clipboard can still be taken over from it.
    ASSERT_TRUE(clipboard->set_text("taken over"));
    EXPECT_FALSE(hung.owns());
    EXPECT_EQ(xclip_read(), "taken over");
}

TEST_F(X11InputTest, LargeTextsTravelWhole) {
    std::string large;
    // Numbered lines make every chunk differ, so a dropped or repeated piece changes the content.
    // The loop stops at the first size of at least 3 MiB.
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += "line " + std::to_string(i) + " — ünïcödé text\n";

    auto clipboard = open_clipboard();
    ASSERT_TRUE(clipboard);
    ASSERT_TRUE(clipboard->set_text(large));
    auto by_xclip = xclip_read();
    ASSERT_TRUE(by_xclip);
    // The size is compared first for a short message. The content is then checked through
    // EXPECT_TRUE so a failure does not print megabytes.
    EXPECT_EQ(by_xclip->size(), large.size());
    EXPECT_TRUE(*by_xclip == large);

    // Our own reader against our own owner: both ends of the incremental transfer.
    auto read = clipboard->get_text();
    ASSERT_TRUE(read) << read.message();
    ASSERT_TRUE(read.value());
    EXPECT_EQ(read.value()->size(), large.size());
    EXPECT_TRUE(*read.value() == large);

    // The other direction: xclip owns the large text and our reader receives it.
    xclip_write(large);
    read = clipboard->get_text();
    ASSERT_TRUE(read && read.value());
    EXPECT_TRUE(*read.value() == large);
}

TEST_F(X11InputTest, ClipboardOutlivesItsHandle) {
    {
        auto clipboard = open_clipboard();
        ASSERT_TRUE(clipboard);
        ASSERT_TRUE(clipboard->set_text("kept after the handle is gone"));
    }
    // The text lives in the backend's selection owner, not in the handle, so it stays after the
    // handle is destroyed.
    EXPECT_EQ(xclip_read(), "kept after the handle is gone");
}

TEST_F(X11InputTest, DestroyedInjectorLeavesNoKeyDown) {
    {
        auto injector = backend()->create_injector();
        ASSERT_TRUE(injector) << injector.message();
        ASSERT_TRUE(injector.value()->press(NamedKey::Control));
        EXPECT_TRUE(control_key_is_down());
    }
    // Destroying the injector must release the Control it pressed.
    EXPECT_FALSE(control_key_is_down());
}

TEST_F(X11InputTest, PastesIntoTheFocusedApplicationAndRestoresTheClipboard) {
    PasteTarget target;
    ASSERT_TRUE(target.started()) << "the GTK paste target did not come up";
    ASSERT_TRUE(target.focus());
    InputSimulator simulator(backend());

    int round = 0;
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        target.clear();
        // Each round's earlier text differs, so restoring a previous round's text would be caught.
        const std::string earlier = "earlier text " + std::to_string(++round);
        xclip_write(earlier);

        auto typed = simulator.type_text(text);
        ASSERT_TRUE(typed) << typed.message();
        EXPECT_EQ(target.wait_for_text(text), text);
        EXPECT_EQ(xclip_read(), earlier);
        EXPECT_FALSE(control_key_is_down());
    }
}

// Content that is not text cannot be put back: the clipboard is left empty rather than holding
// the transcript.
TEST_F(X11InputTest, PasteLeavesAClipboardWithoutTextEmpty) {
    PasteTarget target;
    ASSERT_TRUE(target.started()) << "the GTK paste target did not come up";
    ASSERT_TRUE(target.focus());
    InputSimulator simulator(backend());

    struct Case {
        const char* name;
        // A plain function pointer: only captureless lambdas convert to it.
        void (*arrange)();
    };
    const Case cases[] = {
        {"no owner",
         [] {
             auto clipboard = open_clipboard();
             // ASSERT_TRUE here returns only from the lambda, but the failure is still recorded
             // against the test.
             ASSERT_TRUE(clipboard && clipboard->clear());
         }},
        {"only an image", [] { xclip_write("\x89PNG\r\n\x1a\n not really", "image/png"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear();
        c.arrange();

        auto typed = simulator.type_text(std::string("after ") + c.name);
        ASSERT_TRUE(typed) << typed.message();
        EXPECT_EQ(target.wait_for_text(std::string("after ") + c.name),
                  std::string("after ") + c.name);
        // After the paste, neither the text targets nor the image target may yield anything.
        EXPECT_EQ(xclip_read(), std::nullopt);
        EXPECT_EQ(xclip_read("image/png"), std::nullopt);
    }
}
