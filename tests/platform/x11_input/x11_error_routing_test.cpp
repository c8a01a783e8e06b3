// X errors reach the connection whose request caused them, whatever else in the process traps
// errors meanwhile: the hot-key service around its grabs, the toolkit around its own requests.
// A program of its own, with the toolkit up as in the application: the first input connection of
// the process opens while a trap is active.

#include "x11_test_support.h"

#include <gtest/gtest.h>
#include <memory>

// After the test framework, which the X headers' macros (None, Bool) would break.
#include "platform/linux/x11_errors/x11_error_routes.h"
#include "platform/linux/x11_hotkey/x11_error_trap.h"
#include "platform/linux/x11_input/x11_input_session.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

using namespace quillon;
using namespace quillon::testing;

namespace {

// Below the smallest key code of any X server: XTest refuses it with BadValue.
constexpr unsigned kNoSuchKey = 1;

void fail_a_key(Display* display) {
    XTestFakeKeyEvent(display, kNoSuchKey, True, CurrentTime);
    XSync(display, False);
}

} // namespace

TEST(X11ErrorRouting, EachConnectionGetsTheErrorsOfItsOwnRequests) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs the X server of scripts/test-session";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GdkDisplay* toolkit = gdk_display_get_default();
    Display* hotkey = XOpenDisplay(nullptr);
    ASSERT_NE(hotkey, nullptr);

    std::shared_ptr<x11::InputSession> session;
    {
        x11::XErrorTrap trap(hotkey);
        auto opened = x11::InputSession::open();
        ASSERT_TRUE(opened) << opened.message();
        session = opened.value();
        fail_a_key(hotkey);
        EXPECT_EQ(trap.sync(), BadValue) << "the trap lost the error of its own display";
    }
    x11::Connection& input = session->connection();
    const auto input_error = [&] {
        fail_a_key(input.display());
        return input.take_error();
    };

    EXPECT_EQ(input_error(), BadValue) << "after the hot-key trap";
    {
        x11::XErrorTrap trap(hotkey);
        EXPECT_EQ(input_error(), BadValue) << "during a trap of another connection";
        EXPECT_EQ(trap.sync(), Success) << "the trap took the error of another connection";
    }
    gdk_x11_display_error_trap_push(toolkit);
    EXPECT_EQ(input_error(), BadValue) << "during a trap of the toolkit";
    fail_a_key(GDK_DISPLAY_XDISPLAY(toolkit));
    EXPECT_EQ(gdk_x11_display_error_trap_pop(toolkit), BadValue)
        << "the toolkit lost the error of its own display";

    XCloseDisplay(hotkey);
}

// In the application's order: the toolkit opens its display and puts in its handler of lost
// connections, which ends the process; start-up then installs ours, which keeps it for the
// toolkit's display alone.
TEST(X11ErrorRouting, ALostInputConnectionLeavesTheToolkitRunning) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs the X server of scripts/test-session";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    x11::install_error_handling();
    PrivateXServer server;
    ASSERT_TRUE(server.up()) << "the private Xvfb did not start";
    std::shared_ptr<x11::InputSession> session;
    {
        DisplayOverride display(server.display());
        auto opened = x11::InputSession::open();
        ASSERT_TRUE(opened) << opened.message();
        session = opened.value();
    }

    server.stop();
    XSync(session->display(), False);
    EXPECT_TRUE(session->broken());
    GdkDisplay* toolkit = gdk_display_get_default();
    gdk_display_sync(toolkit);
    EXPECT_FALSE(gdk_display_is_closed(toolkit));
}
