/*
 * Tests where the recording window is placed for a given screen size, and how showing and closing
 * it act on a fake app handle that logs emitted events and window calls.
 */
#include "fixtures/fake_app_handle.h"
#include "lib/recording_window.h"
#include "lib/setup_hook.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(RecordingWindowPosition, CentresAndPutsTheTopAt82PercentOfTheHeight) {
    struct Case {
        std::optional<double> width, height;
        WindowPosition expected;
    };
    // The expected x values fit a window 280 wide: (1366 − 280) / 2 = 543, and (275 − 280) / 2 =
    // −2.5 gives −2. The top is 82% of the height with the fraction dropped, so 768 × 0.82 =
    // 629.76 gives 629. An unknown size gives {0, 0}.
    const Case cases[] = {
        {2880.0 / 2, 1800.0 / 2, {580, 738}}, // 2880 x 1800 physical at scale 2
        {1366, 768, {543, 629}},
        {1280, 800, {500, 656}},
        {275, 600, {-2, 492}}, // narrower than the window
        {std::nullopt, std::nullopt, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recording_window_position(c.width, c.height), c.expected)
            << c.width.value_or(-1) << "x" << c.height.value_or(-1);
}

// The reset event, with a null payload, is emitted before the window is shown.
TEST(ShowRecordingWindow, ResetsThePageThenShows) {
    testing::FakeAppHandle app;
    app.add_window("recording");
    ASSERT_TRUE(show_recording_window(app));
    EXPECT_EQ(app.event_names(), std::vector<std::string>{"recording_reset"});
    EXPECT_TRUE(app.events()[0].payload.is_null());
    EXPECT_EQ(app.window_log(), std::vector<std::string>{"show recording"});
}

// A failed emit does not stop the window from being shown, and the call still reports success.
TEST(ShowRecordingWindow, ShowsEvenWhenTheResetCannotBeEmitted) {
    testing::FakeAppHandle app;
    app.add_window("recording");
    app.set_fail_emit(true);
    EXPECT_TRUE(show_recording_window(app));
    EXPECT_EQ(app.window_log(), std::vector<std::string>{"show recording"});
}

TEST(RecordingWindow, ShowAndCloseDoNothingWithoutTheWindow) {
    testing::FakeAppHandle app;
    EXPECT_TRUE(show_recording_window(app));
    close_recording_window(app);
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.window_log().empty());
}

TEST(CloseRecordingWindow, HidesAndIsHarmlessTwice) {
    testing::FakeAppHandle app;
    app.add_window("recording");
    close_recording_window(app);
    close_recording_window(app);
    EXPECT_EQ(app.window_log(), (std::vector<std::string>{"hide recording", "hide recording"}));
    EXPECT_TRUE(app.events().empty());
}

// Only the exact strings map to seconds: 86400 for a day, times 7 or 30. Other case, surrounding
// spaces and other periods all give 0.
TEST(HistoryMaxAge, IsExactForTheThreeRetentionsAndZeroOtherwise) {
    EXPECT_EQ(history_max_age_secs("1d"), 86400u);
    EXPECT_EQ(history_max_age_secs("7d"), 604800u);
    EXPECT_EQ(history_max_age_secs("30d"), 2592000u);
    for (const char* other : {"", "never", "7D", " 7d", "30d ", "90d"})
        EXPECT_EQ(history_max_age_secs(other), 0u) << other;
}

} // namespace
} // namespace quillon
