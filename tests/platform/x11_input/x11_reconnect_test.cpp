// The input backend keeps its display connections between pastes, and finds a restarted X
// server again instead of ending the process with the old connection. The restart happens on a
// private Xvfb of this test, never on the session's display.

// Before the X headers, whose macros (None, Bool) clash with it.
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono_literals;

namespace {

// An Xvfb of this test on a display number of its own, which can be stopped and started again.
class PrivateXServer {
public:
    PrivateXServer() {
        for (int number = 140 + getpid() % 40; number < 200; ++number) {
            if (!std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                m_number = number;
                break;
            }
        }
        start();
    }
    ~PrivateXServer() { stop(); }

    std::string display() const { return ":" + std::to_string(m_number); }
    bool up() const { return m_pid > 0; }

    void start() {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(m_number);
        const std::string name = display();
        m_pid = fork();
        if (m_pid == 0) {
            execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(socket)) {
            if (std::chrono::steady_clock::now() > deadline ||
                waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    int m_number = 199;
    pid_t m_pid = -1;
};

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
