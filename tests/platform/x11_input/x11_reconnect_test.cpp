// The input backend keeps its display connections between pastes, and finds a restarted X
// server again instead of ending the process with the old connection. The restart happens on a
// private Xvfb of this test, never on the session's display.

// Before the X headers, whose macros (None, Bool) clash with it.
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_test_support.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::testing;

namespace {

// A paste's clipboard and key work, without a target to paste into.
std::string use_once(InputBackend& backend, const std::string& text) {
    auto clipboard = backend.open_clipboard();
    if (!clipboard)
        return clipboard.message();
    if (auto set = clipboard.value()->set_text(text); !set)
        return set.message();
    auto read = clipboard.value()->get_text();
    if (!read)
        return read.message();
    if (read.value() != text)
        return "read back \"" + read.value().value_or("(nothing)") + "\"";
    auto injector = backend.create_injector();
    if (!injector)
        return injector.message();
    if (auto clicked = injector.value()->click(NamedKey::Control); !clicked)
        return clicked.message();
    return "";
}

} // namespace

TEST(X11Reconnect, PastesOpenNoConnectionAndALostServerIsFoundAgain) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs scripts/test-session";
    PrivateXServer server;
    ASSERT_TRUE(server.up()) << "the private Xvfb did not start";
    DisplayOverride display(server.display());
    auto backend = x11::make_input_backend();

    ASSERT_EQ(use_once(*backend, "first"), "");
    const std::size_t opened = x11::display_connections_opened();
    for (const char* text : {"second", "third", "fourth"})
        ASSERT_EQ(use_once(*backend, text), "");
    EXPECT_EQ(x11::display_connections_opened(), opened)
        << "every paste opened connections of its own";

    // The server goes away under the kept connections: every use fails with the reason, and
    // the process lives on.
    server.stop();
    // Depending on who notices first: the kept connection is lost, or a new one is refused.
    const std::string lost = use_once(*backend, "nowhere");
    EXPECT_TRUE(lost.find("the connection to the X display was lost") != std::string::npos ||
                lost == "Cannot connect to the X display \"" + server.display() + "\"")
        << lost;
    auto typed = InputSimulator(backend, [](auto) {}).type_text("nowhere");
    EXPECT_FALSE(typed);

    server.start();
    ASSERT_TRUE(server.up()) << "the private Xvfb did not start again";
    EXPECT_EQ(use_once(*backend, "back again"), "");
    EXPECT_EQ(use_once(*backend, "and again"), "");
}

// A kept connection would otherwise type with the layout of the day it was opened: after a
// layout switch the paste shortcut would land on another key.
TEST(X11Reconnect, KeysFollowAKeyboardLayoutChange) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs scripts/test-session";
    PrivateXServer server;
    ASSERT_TRUE(server.up()) << "the private Xvfb did not start";
    DisplayOverride display(server.display());
    auto backend = x11::make_input_backend();
    KeyProbe probe;
    ASSERT_TRUE(probe.ready());

    auto injector = backend->create_injector();
    ASSERT_TRUE(injector) << injector.message();
    ASSERT_TRUE(injector.value()->click(U'v'));
    EXPECT_EQ(probe.presses(), std::vector<std::string>{"v"});

    ASSERT_TRUE(probe.move_keysym("v", "b"));
    ASSERT_TRUE(injector.value()->click(U'v'));
    EXPECT_EQ(probe.presses(), std::vector<std::string>{"v"});
}
