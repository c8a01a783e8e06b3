// The record and device commands in the real program, called from its main page the way the
// pages call them.

#include "fixtures/app_driver.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::testing {
namespace {

using Json = nlohmann::json;

// These tests run only in the desktop session, which must name a virtual microphone; elsewhere
// SetUp skips each test.
class ProgramCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TEST_SESSION") || !std::getenv("QUILLON_TEST_VMIC_NAME"))
            GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
    }

    // An answer that never arrives is a test failure and becomes an error answer with fixed text,
    // so later checks fail instead of reading an empty result.
    PageAnswer invoke(AppDriver& app, const std::string& command,
                      const Json& args = Json::object()) {
        auto answer = app.invoke(command, args);
        EXPECT_TRUE(answer) << command << ": " << answer.message();
        return answer ? *answer : PageAnswer{false, "no answer"};
    }
};

TEST_F(ProgramCommands, PagesReadAndChangeTheRecords) {
    AppDriver app;
    const auto now = static_cast<long long>(std::time(nullptr));
    std::filesystem::create_directories(app.data_dir());
    // The records were made three days ago, a minute ago and now. get_history lists them newest
    // first, and a one-day retention drops only the oldest, leaving two.
    std::ofstream(app.data_dir() / "history.json") << Json{
        {"entries",
         {{{"id", 1}, {"text", "one"}, {"durationSecs", 1.0}, {"createdAt", now - 3 * 86400}},
          {{"id", 2}, {"text", "two"}, {"durationSecs", 2.0}, {"createdAt", now - 60}},
          {{"id", 3},
           {"text", "three"},
           {"durationSecs", 3.0},
           {"createdAt", now}}}}}.dump(2);
    auto started = app.start();
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(app.wait_for_bridge());

    auto history = invoke(app, "get_history");
    ASSERT_TRUE(history.ok) << history.value;
    ASSERT_EQ(history.value.size(), 3u);
    EXPECT_EQ(history.value[0]["id"], 3);
    EXPECT_EQ(history.value[2]["id"], 1);

    EXPECT_TRUE(invoke(app, "set_history_retention", {{"retention", "1d"}}).ok);
    EXPECT_EQ(invoke(app, "get_history").value.size(), 2u);

    // The capitalised name is refused, and the error repeats it exactly as sent.
    auto refused = invoke(app, "set_stt_engine", {{"engine", "Doubao"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Invalid engine: Doubao");

    // Words are trimmed, empty ones are dropped, and a word equal to an earlier one apart from
    // case is dropped, so five inputs leave Quillon and Ωμέγα.
    EXPECT_TRUE(
        invoke(app, "set_prompt_words", {{"words", {" Quillon ", "QUILLON", "", "Ωμέγα", "ωμέγα"}}})
            .ok);
    auto settings = invoke(app, "get_settings");
    ASSERT_TRUE(settings.ok) << settings.value;
    EXPECT_EQ(settings.value["prompt_words"], (Json{"Quillon", "Ωμέγα"}));
    EXPECT_EQ(settings.value["history_retention"], "1d");
    EXPECT_EQ(settings.value["stt_engine"], "doubao");

    auto usage = invoke(app, "get_usage");
    ASSERT_TRUE(usage.ok);
    // todayDay is whole days since the Unix epoch, matching the test's own clock divided by 86400.
    EXPECT_EQ(usage.value["todayDay"], now / 86400);

    EXPECT_TRUE(invoke(app, "clear_history").ok);
    EXPECT_EQ(invoke(app, "get_history").value, Json::array());
}

TEST_F(ProgramCommands, PagesListTheMicrophones) {
    AppDriver app;
    auto started = app.start();
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(app.wait_for_bridge());
    auto devices = invoke(app, "list_audio_devices");
    ASSERT_TRUE(devices.ok) << devices.value;
    // The session's virtual microphone must appear among the listed devices, and with no saved
    // choice get_audio_device answers null.
    const Json vmic = std::getenv("QUILLON_TEST_VMIC_NAME");
    EXPECT_NE(std::find(devices.value.begin(), devices.value.end(), vmic), devices.value.end())
        << devices.value.dump();
    EXPECT_EQ(invoke(app, "get_audio_device").value, nullptr);
}

} // namespace
} // namespace quillon::testing
