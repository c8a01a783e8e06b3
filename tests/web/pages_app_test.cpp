// The pages in the real program: the main window's start-up, texts, themes and connection pill,
// and the recording overlay, with screenshots of each look in the test's output folder.

#include "page_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char* kNavTexts =
    "Array.from(document.querySelectorAll('.nav-item')).map((e) => e.textContent)";

// Starts on the main window with nothing stored yet, so the page shows its defaults: English
// texts, a stored "system" theme and no stored language.
TEST(Pages, MainWindowStartsInEnglishAndStoresTheSystemTheme) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);

    // One script gathers every value at once as a JSON object, so the checks below read a single
    // snapshot of the page.
    auto page = app.execute(R"js(
        return {title: document.title, lang: document.documentElement.lang,
                theme: localStorage.getItem('theme'), uiLang: localStorage.getItem('ui_lang'),
                dark: document.documentElement.classList.contains('dark'),
                logo: document.querySelector('.sidebar-logo').getAttribute('src'),
                logoLoaded: document.querySelector('.sidebar-logo').naturalWidth > 0,
                dragRegions: document.querySelectorAll('[data-quillon-drag-region]').length,
                sidebarWidth: document.querySelector('.sidebar').getBoundingClientRect().width,
                titleBarHeight: document.querySelector('.titlebar').getBoundingClientRect().height};
    )js");
    ASSERT_TRUE(page) << page.message();
    EXPECT_EQ((*page)["title"], "Quillon");
    EXPECT_EQ((*page)["lang"], "zh-CN");
    EXPECT_EQ((*page)["theme"], "system");
    // A null ui_lang means no language choice has been stored, yet the texts below are English.
    EXPECT_EQ((*page)["uiLang"], nullptr);
    EXPECT_EQ((*page)["dark"], false);
    EXPECT_EQ((*page)["logo"], "/icon-transparent.png");
    EXPECT_EQ((*page)["logoLoaded"], true);
    // Two elements carry the drag-region attribute; the sidebar's 176 and the title bar's 48 are
    // CSS pixels from the bounding boxes.
    EXPECT_EQ((*page)["dragRegions"], 2);
    EXPECT_EQ((*page)["sidebarWidth"], 176);
    EXPECT_EQ((*page)["titleBarHeight"], 48);
    // kNavTexts is a bare expression, so it gets a "return" in front here, while wait_for_value
    // below takes it unchanged.
    EXPECT_EQ(app.execute("return " + std::string(kNavTexts) + ";").value(),
              (json{"Home", "History", "Vocabulary"}));

    // The pill shows every status but "connected"; without a reachable service it stays.
    auto status = app.invoke("get_ws_status");
    ASSERT_TRUE(status);
    // Checked only when the status call succeeded and reports something other than "connected"; a
    // "failed" status expects "Unavailable", any other expects "Connecting…".
    if (status->ok && status->value != "connected") {
        const std::string expected = status->value == "failed" ? "Unavailable" : "Connecting\u2026";
        auto pill = wait_for_value(app, "document.querySelector('.ws-pill')?.textContent ?? null",
                                   expected, 5s);
        // Either text passes, since the status read above may move on while the wait runs.
        EXPECT_TRUE(pill == "Unavailable" || pill == "Connecting\u2026") << pill;
    }

    // Settings that load leave no error toast behind.
    auto settings = app.invoke("get_settings");
    ASSERT_TRUE(settings);
    // The toast check only means something when get_settings itself succeeded.
    if (settings->ok) {
        EXPECT_EQ(
            app.execute("return document.body.textContent.includes('Failed to load settings');")
                .value(),
            false);
    }
    // The typefaces come from the program's own assets: Geist for text, JetBrains Mono for the
    // key caps.
    auto fonts = app.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => done([...new Set([...document.fonts]
            .filter((f) => f.status === 'loaded').map((f) => f.family.replace(/["']/g, '')))]));
    )js");
    ASSERT_TRUE(fonts) << fonts.message();
    // Each family must appear at least once among the loaded ones.
    for (const char* family : {"Geist Variable", "JetBrains Mono Variable"})
        EXPECT_NE(std::find(fonts->begin(), fonts->end(), family), fonts->end())
            << family << *fonts;
    ASSERT_TRUE(app.screenshot(shot("main-light-en")));
}

TEST(Pages, MainWindowInDarkAndChineseAfterAReload) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    // The script returns 1 so the call has a value to report; the reload drops the page's bridge,
    // so the next step waits for it again.
    ASSERT_TRUE(app.execute("localStorage.setItem('theme', 'dark'); "
                            "localStorage.setItem('ui_lang', 'zh'); location.reload(); return 1;"));
    ASSERT_TRUE(app.wait_for_bridge());
    // The expected texts are also the comparand, so a wait that runs out reports what it last saw.
    EXPECT_EQ(wait_for_value(app, kNavTexts, json{"主页", "历史", "词汇表"}),
              (json{"主页", "历史", "词汇表"}));

    auto look = app.execute(R"js(
        return {dark: document.documentElement.classList.contains('dark'),
                background: getComputedStyle(document.querySelector('.app-window')).backgroundColor,
                text: getComputedStyle(document.body).color};
    )js");
    ASSERT_TRUE(look) << look.message();
    EXPECT_EQ((*look)["dark"], true);
    // Background and text colours are computed values, which the page reports in rgb() form.
    EXPECT_EQ((*look)["background"], "rgb(10, 10, 10)"); // 0 0% 4%
    EXPECT_EQ((*look)["text"], "rgb(234, 232, 230)");    // 30 8% 91%
    auto fonts = app.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => done([...document.fonts].some(
            (f) => f.family.replace(/["']/g, '') === 'Noto Sans SC' && f.status === 'loaded')));
    )js");
    // Only a loaded Noto Sans SC face passes; a registered but unloaded one gives false.
    EXPECT_EQ(fonts.value(), true) << "the Chinese texts did not load a Noto Sans SC slice";
    ASSERT_TRUE(app.screenshot(shot("main-dark-zh")));

    // Back to light: the class goes and the stored choice follows.
    ASSERT_TRUE(
        app.execute("localStorage.setItem('theme', 'light'); location.reload(); return 1;"));
    ASSERT_TRUE(app.wait_for_bridge());
    // The reload re-reads the stored theme, and the dark class must be gone before the stored
    // value is checked.
    EXPECT_EQ(wait_for_value(app, "document.documentElement.classList.contains('dark')", false),
              false);
    EXPECT_EQ(app.execute("return localStorage.getItem('theme');").value(), "light");
}

// Starts without the main-window helper: once set-up is logged, the driver moves to the window
// labelled "recording", which shows "Processing…" while no recording runs.
TEST(Pages, RecordingOverlayIsDarkAndTransparentAndWaits) {
    REQUIRE_SESSION();
    AppDriver app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.wait_for_log("App setup complete"));
    ASSERT_TRUE(app.switch_to_label("recording"));
    ASSERT_TRUE(app.wait_for_bridge());
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.overlay-status')?.textContent ?? null",
                             "Processing\u2026"),
              "Processing\u2026");
    auto page = app.execute(R"js(
        return {title: document.title, lang: document.documentElement.lang,
                dark: document.documentElement.classList.contains('dark'),
                html: getComputedStyle(document.documentElement).backgroundColor,
                body: getComputedStyle(document.body).backgroundColor,
                root: getComputedStyle(document.getElementById('root')).backgroundColor,
                overflow: getComputedStyle(document.body).overflow,
                theme: localStorage.getItem('theme')};
    )js");
    ASSERT_TRUE(page) << page.message();
    EXPECT_EQ((*page)["title"], "Quillon - 录音中");
    EXPECT_EQ((*page)["lang"], "zh-CN");
    EXPECT_EQ((*page)["dark"], true);
    // All three levels must be fully transparent, so only the overlay's own elements paint over
    // the desktop.
    for (const char* part : {"html", "body", "root"})
        EXPECT_EQ((*page)[part], "rgba(0, 0, 0, 0)") << part;
    EXPECT_EQ((*page)["overflow"], "hidden");
}

TEST(Pages, RecordingOverlayShowsTheWaveformAndTimerWhileRecording) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    // The microphone is opened in the background after start-up.
    if (!app.wait_for_log("All components initialized", 15s))
        GTEST_SKIP() << "the dictation core did not become ready here";
    auto started = app.invoke("trigger_hotkey");
    ASSERT_TRUE(started) << started.message();
    auto state = app.invoke("get_current_state");
    // Skipped, not failed, when the hotkey call reported no success or the state is not
    // "recording"; the hotkey's reply goes with the skip message.
    if (!started->ok || !state || state->value != "recording")
        GTEST_SKIP() << "no recording could start here: " << started->value;

    // The hotkey was invoked from the main window; the overlay's page is looked at from here on.
    ASSERT_TRUE(app.switch_to_label("recording"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.overlay-canvas') !== null", true),
              true);
    // A timer reading "0:01" within 5 s shows the recording has run for at least a second.
    auto timer = wait_for_value(
        app, "document.querySelector('.overlay-timer')?.textContent ?? null", "0:01", 5s);
    EXPECT_EQ(timer, "0:01");
    // Index 3 is the alpha byte of the first RGBA pixel; stepping by 4 counts every pixel with any
    // alpha above zero.
    auto canvas = app.execute(R"js(
        const c = document.querySelector('.overlay-canvas');
        const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let painted = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) painted++;
        return {w: c.width, h: c.height, painted};
    )js");
    ASSERT_TRUE(canvas) << canvas.message();
    // Width and height must be whole multiples of 168 and 28: 336 by 56 passes, 300 by 56 fails.
    EXPECT_EQ((*canvas)["w"].get<int>() % 168, 0);
    EXPECT_EQ((*canvas)["h"].get<int>() % 28, 0);
    EXPECT_GT((*canvas)["painted"].get<int>(), 0) << "no bars were drawn";
    ASSERT_TRUE(app.screenshot(shot("overlay-recording")));

    // The second hotkey press goes through the main window again, then the overlay is checked for
    // the canvas to leave.
    ASSERT_TRUE(app.switch_to_label("main"));
    auto stopped = app.invoke("trigger_hotkey");
    ASSERT_TRUE(stopped) << stopped.message();
    ASSERT_TRUE(app.switch_to_label("recording"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.overlay-canvas') === null", true),
              true);
}

} // namespace
} // namespace quillon::testing
