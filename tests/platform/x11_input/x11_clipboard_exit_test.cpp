// At exit the clipboard's text would end with the process that owns it. With a clipboard
// manager running (mate-settings-daemon's, which owns CLIPBOARD_MANAGER and answers SAVE_TARGETS),
// it is handed over and stays pasteable after the process has ended; with none, the exit is not
// held up. Each case runs on
// an X server of its own, so the manager touches no other test's clipboard.

#include "x11_test_support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace quillon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(X11ClipboardExit, AClipboardManagerKeepsTheTextAfterExit) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs the X server of scripts/test-session";
    struct Case {
        const char* name;
        bool manager;
    };
    for (const Case c : {Case{"mate-settings-daemon", true}, Case{"no clipboard manager", false}}) {
        SCOPED_TRACE(c.name);
        PrivateXServer server;
        ASSERT_TRUE(server.up());
        DisplayOverride display(server.display());
        std::optional<BackgroundProgram> manager;
        if (c.manager) {
            manager.emplace(std::vector<std::string>{"mate-settings-daemon"});
            const auto deadline = Clock::now() + 10s;
            while (!selection_has_owner("CLIPBOARD_MANAGER") && Clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(selection_has_owner("CLIPBOARD_MANAGER"))
                << "mate-settings-daemon took no CLIPBOARD_MANAGER";
        }

        const std::string text = "kept after exit — grüße";
        const auto start = Clock::now();
        const RunResult exited = run({QUILLON_CLIPBOARD_EXIT, text});
        const auto took = Clock::now() - start;
        ASSERT_EQ(exited.exit_code, 0);
        const auto line = exited.output.find("handed over in ");
        ASSERT_NE(line, std::string::npos) << exited.output;
        const int handed_ms = std::stoi(exited.output.substr(line + 15));
        EXPECT_LE(handed_ms, 1000);
        if (!c.manager) {
            EXPECT_LT(handed_ms, 50) << "with no manager the exit must not wait";
        }
        EXPECT_LT(took, 3s);
        EXPECT_EQ(xclip_read(), c.manager ? std::optional(text) : std::nullopt);
    }
}
