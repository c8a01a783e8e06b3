// The microphone level in the real program: the page hears "mic_level" while it monitors, the
// levels rise while sound plays into the session's virtual microphone, and they stop after
// stop_mic_monitor.

#include "fixtures/app_driver.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::testing {
namespace {

using Json = nlohmann::json;

// Drives the real program through AppDriver and checks the "mic_level" events a page receives. The
// order matters: start the app, wait for the bridge, register a page listener that pushes each
// level into window.heardLevels, then retry start_mic_monitor until it is accepted. SetUp skips
// the fixture outside the desktop session. invoke reports a failed answer as a non-fatal failure
// and returns a PageAnswer either way.
class ProgramMicLevel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TEST_SESSION") || !std::getenv("QUILLON_TEST_VMIC_SINK"))
            GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
    }

    PageAnswer invoke(AppDriver& app, const std::string& command,
                      const Json& args = Json::object()) {
        auto answer = app.invoke(command, args);
        EXPECT_TRUE(answer) << command << ": " << answer.message();
        return answer ? *answer : PageAnswer{false, "no answer"};
    }
};

TEST_F(ProgramMicLevel, PagesHearTheLevelWhileMonitoring) {
    AppDriver app;
    auto started = app.start();
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(app.wait_for_bridge());
    ASSERT_TRUE(app.execute("window.heardLevels = [];"
                            "window.quillon.listen('mic_level', (v) => window.heardLevels.push(v));"
                            "return true;"));
    auto heard = [&] {
        auto levels = app.execute("return window.heardLevels;");
        return levels ? *levels : Json::array();
    };
    // Polls up to 200 times at 100 ms, about 20 s, and stops early once done holds. The last call
    // of done decides the result, so a condition met during the final sleep still counts.
    auto wait_for = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    };

    // The recorder opens in the background after start-up; until then the start is refused.
    PageAnswer monitor;
    // monitor is overwritten by each try, so the assertion message shows the text of the last
    // refusal.
    ASSERT_TRUE(wait_for([&] {
        monitor = invoke(app, "start_mic_monitor");
        return monitor.ok;
    })) << monitor.value;
    // Three levels before any sound show that the stream is flowing, so the later rise is measured
    // against a running monitor.
    ASSERT_TRUE(wait_for([&] { return heard().size() >= 3; }));

    const std::string wav = (app.home() / "tone.wav").string();
    ASSERT_EQ(
        std::system(("sox -q -n -r 48000 -c 1 -b 16 " + wav + " synth 1 sine 440 vol 0.5 pad 0.5 0")
                        .c_str()),
        0);
    const std::string sink = std::getenv("QUILLON_TEST_VMIC_SINK");
    ASSERT_EQ(std::system(("paplay -d " + sink + " " + wav).c_str()), 0);
    EXPECT_TRUE(wait_for([&] {
        for (const auto& v : heard())
            if (v.get<double>() > 0.1)
                return true;
        return false;
    })) << heard().dump();

    EXPECT_TRUE(invoke(app, "stop_mic_monitor").ok);
    // The first pause lets levels already on their way reach the page. The count taken after it
    // must then stay the same for another 500 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto after_stop = heard().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(heard().size(), after_stop);
}

} // namespace
} // namespace quillon::testing
