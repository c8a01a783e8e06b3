// The main window's frame in the real program: the connection pill following the speech
// service, the toast of an "error" event, and the animated switch between pages, with a
// screenshot of each in the test's output folder.

#include "fixtures/speech_service/speech_service.h"
#include "fixtures/test_ca.h"
#include "page_test_support.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A port that completes TCP handshakes but never answers: a client connecting there stays in
// "connecting" until its own time-out, which makes that state observable.
class SilentListener {
public:
    SilentListener() {
        // Not inherited by the programs the driver starts, so that closing it frees the port.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0)
            return;
        socklen_t size = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return m_port; }
    // Pending connections are reset, so the waiting client fails at once.
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// The pill's text, its colours and the colours of the CSS variables it is meant to use.
const char* kPillLook = R"js(
    const pill = document.querySelector('.ws-pill');
    if (!pill) return null;
    const resolve = (variable) => {
        const probe = document.createElement('span');
        probe.style.color = `var(${variable})`;
        document.body.appendChild(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return colour;
    };
    return {text: pill.textContent, classes: pill.className,
            colour: getComputedStyle(pill).color,
            dot: getComputedStyle(pill.querySelector('.ws-pill-dot')).backgroundColor,
            yellowDeep: resolve('--pill-yellow-deep'), yellow: resolve('--pill-yellow'),
            redDeep: resolve('--pill-red-deep'), red: resolve('--pill-red')};
)js";

TEST(Frame, ConnectionPillFollowsTheSpeechService) {
    REQUIRE_SESSION();
    const auto dir = make_temp_dir("quillon-frame-test-");
    const auto ca_file = TestCa::create(dir).certificate();
    SilentListener silent;
    ASSERT_NE(silent.port(), 0) << "no loopback port to listen on";
    setenv("QUILLON_SERVICE_HOST", ("127.0.0.1:" + std::to_string(silent.port())).c_str(), 1);
    setenv("QUILLON_CA_FILE", ca_file.c_str(), 1);

    AppDriver app;
    start_on_main(app);
    unsetenv("QUILLON_SERVICE_HOST");
    unsetenv("QUILLON_CA_FILE");

    EXPECT_EQ(wait_for_value(app, "document.querySelector('.ws-pill')?.textContent ?? null",
                             "Connecting\u2026", 30s),
              "Connecting\u2026");
    auto connecting = app.execute(kPillLook);
    ASSERT_TRUE(connecting) << connecting.message();
    if (!connecting->is_null() && (*connecting)["text"] == "Connecting\u2026") {
        EXPECT_EQ((*connecting)["colour"], (*connecting)["yellowDeep"]) << *connecting;
        EXPECT_EQ((*connecting)["dot"].get<std::string>().find("rgba(0, 0, 0, 0)"),
                  std::string::npos);
    }
    ASSERT_TRUE(app.screenshot(shot("pill-connecting")));

    // The service comes up on that port: the client's pending attempt fails, the next connects.
    silent.close();
    SpeechService service;
    SpeechService::Options options;
    options.port = silent.port();
    options.dir = dir;
    ASSERT_EQ(service.start(options), silent.port());
    ASSERT_TRUE(app.wait_for_log("WS keepalive: connected", 60s)) << app.log_text();
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.ws-pill') === null", true, 10s), true)
        << "the pill stayed while connected";

    // The service goes away: once the standby connection is found dead, the pill is red.
    service.stop();
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.ws-pill')?.textContent ?? null",
                             "Unavailable", 120s),
              "Unavailable")
        << app.log_text();
    auto failed = app.execute(kPillLook);
    ASSERT_TRUE(failed) << failed.message();
    ASSERT_FALSE(failed->is_null());
    if ((*failed)["text"] == "Unavailable") {
        EXPECT_NE((*failed)["classes"].get<std::string>().find("ws-pill-failed"),
                  std::string::npos);
        EXPECT_EQ((*failed)["colour"], (*failed)["redDeep"]) << *failed;
        EXPECT_EQ((*failed)["dot"], (*failed)["red"]) << *failed;
        EXPECT_NE((*failed)["colour"], (*connecting)["colour"]);
    }
    ASSERT_TRUE(app.screenshot(shot("pill-unavailable")));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Started and stopped at once: the recording is too short and reported as an "error" event.
// Gives the state seen in between, which is "recording" when a recording could start at all.
const char* kTooShortRecording = R"js(
    const done = arguments[arguments.length - 1];
    const q = window.quillon;
    // Sent together: the program runs these commands in order as they arrive, so the
    // recording lasts as long as that takes, not three round trips of a loaded machine.
    (async () => {
        const [, state] = await Promise.all([q.invoke('trigger_hotkey'),
            q.invoke('get_current_state'), q.invoke('trigger_hotkey')]);
        return state;
    })().then((state) => done({state}), (e) => done({error: String(e)}));
)js";

const char* kTooShortToasts =
    "Array.from(document.querySelectorAll('[data-sonner-toast][data-type=\"error\"]'))"
    ".filter((t) => t.textContent.includes('Recording too short (')).length";

TEST(Frame, ErrorEventShowsAToastWithItsText) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    if (!app.wait_for_log("All components initialized", 15s))
        GTEST_SKIP() << "the dictation core did not become ready here";

    auto run = app.execute_async(kTooShortRecording);
    ASSERT_TRUE(run) << run.message();
    if ((*run)["state"] != "recording")
        GTEST_SKIP() << "no recording could start here: " << *run;

    auto toast = wait_for_value(app,
                                "Array.from(document.querySelectorAll("
                                "'[data-sonner-toast][data-type=\"error\"]')).map((t) => "
                                "t.textContent).find((t) => t.includes('Recording too short (')) "
                                "!== undefined",
                                true, 10s);
    EXPECT_EQ(toast, true) << app.log_text();
    auto text = app.execute(R"js(
        const t = Array.from(document.querySelectorAll('[data-sonner-toast][data-type="error"]'))
            .find((t) => t.textContent.includes('Recording too short ('));
        return t ? t.querySelector('[data-title]')?.textContent ?? t.textContent : null;
    )js");
    ASSERT_TRUE(text) << text.message();
    ASSERT_TRUE(text->is_string()) << *text;
    EXPECT_TRUE(app.log_text().find(text->get<std::string>()) != std::string::npos)
        << "the toast is not the event's text unchanged: " << *text;
    ASSERT_TRUE(app.screenshot(shot("error-toast")));
}

// The close button only hides the window: the page stays loaded and keeps hearing events, and
// an "error" toast that arrives meanwhile waits; its time runs once the window is shown again.
TEST(Frame, HiddenWindowKeepsItsPageAndItsToastWaits) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    if (!app.wait_for_log("All components initialized", 15s))
        GTEST_SKIP() << "the dictation core did not become ready here";

    // A mark of this load of the page, and the focus notifications from now on.
    ASSERT_TRUE(app.execute("window.frameProbe = {focus: []};"
                            "window.quillon.window.onFocusChanged("
                            "(focused) => window.frameProbe.focus.push(focused));"
                            "return true;"));
    auto closed = run(app, "document.querySelector('.window-close').click(); return true;");
    ASSERT_TRUE(closed) << closed.message();
    ASSERT_TRUE(eventually([&] { return !main_window(app); })) << "the window is still shown";
    EXPECT_EQ(wait_for_value(app, "document.visibilityState", "hidden"), "hidden");

    auto recording = app.execute_async(kTooShortRecording);
    ASSERT_TRUE(recording) << recording.message();
    if ((*recording)["state"] != "recording")
        GTEST_SKIP() << "no recording could start here: " << *recording;
    ASSERT_EQ(wait_for_value(app, kTooShortToasts, 1, 10s), 1) << app.log_text();
    // Longer than a toast's 4 s: hidden, it is still there.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(run(app, std::string("return ") + kTooShortToasts + ";").value_or(json()), 1)
        << "the toast ran out while the window was hidden";

    // Shown again from the tray: the same page, which has the toast and lets it go by itself.
    auto tray = app.tray_bus_name();
    ASSERT_TRUE(tray) << tray.message();
    auto activated = app.run_on_display("gdbus call --session --dest " + *tray +
                                        " --object-path /StatusNotifierItem --method "
                                        "org.kde.StatusNotifierItem.Activate 0 0");
    ASSERT_TRUE(activated) << activated.message();
    Result<std::string> shown = fail("not looked for");
    eventually([&] { return (shown = main_window(app)).has_value(); });
    ASSERT_TRUE(shown) << shown.message();
    EXPECT_EQ(wait_for_value(app, "document.visibilityState", "visible"), "visible");
    EXPECT_EQ(run(app, "return typeof window.frameProbe;").value_or(json()), "object")
        << "the page was loaded again";
    EXPECT_EQ(wait_for_value(app, kTooShortToasts, 0, 15s), 0)
        << "the toast did not close by itself once shown";

    // Gaining the focus reaches the page, on which it refreshes the status and the account.
    auto focused = app.run_on_display("xdotool windowfocus --sync " + *shown);
    ASSERT_TRUE(focused) << focused.message();
    EXPECT_EQ(wait_for_value(app, "window.frameProbe.focus.includes(true)", true), true);
}

// Clicks a sidebar item and samples the page area until things settle: which page boxes are
// there (the one shown before is marked), their opacity and transform, and the animations seen.
const char* kSwitchAndWatch = R"js(
    const [label, done] = [arguments[0], arguments[arguments.length - 1]];
    const area = document.querySelector('.page-area');
    const before = area.querySelector('.page-box');
    before.dataset.frameProbe = 'before';
    const samples = [];
    let animations = 0;
    const sample = () => {
        animations = Math.max(animations, document.getAnimations().length);
        samples.push(Array.from(area.querySelectorAll('.page-box')).map((b) => ({
            before: b.dataset.frameProbe === 'before',
            opacity: parseFloat(getComputedStyle(b).opacity),
            transform: getComputedStyle(b).transform})));
    };
    const timer = setInterval(sample, 4);
    const frame = () => { sample(); if (samples.length < 100000) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    Array.from(document.querySelectorAll('.nav-item'))
        .find((e) => e.textContent.includes(label)).click();
    sample();
    setTimeout(() => {
        clearInterval(timer);
        sample();
        done({samples, animations,
              current: document.querySelector('.nav-item-current')?.textContent ?? null,
              sameBox: area.querySelector('.page-box') === before});
    }, 1500);
)js";

TEST(Frame, SidebarSwitchesPagesWithLeaveThenEnter) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    ASSERT_EQ(
        wait_for_value(app, "document.querySelector('.nav-item-current')?.textContent", "Home"),
        "Home");

    auto watched = app.execute_async(kSwitchAndWatch, json::array({"History"}));
    ASSERT_TRUE(watched) << watched.message();
    const auto& samples = (*watched)["samples"];
    EXPECT_EQ((*watched)["current"], "History");
    EXPECT_EQ((*watched)["sameBox"], false);

    bool old_leaving = false, new_entering = false, both = false, old_after_new = false;
    bool new_seen = false;
    for (const auto& boxes : samples) {
        bool has_old = false, has_new = false;
        for (const auto& box : boxes) {
            const double opacity = box["opacity"].get<double>();
            const bool moved = box["transform"] != "none";
            if (box["before"] == true) {
                has_old = true;
                if (opacity < 1 || moved)
                    old_leaving = true;
            } else {
                has_new = true;
                if (opacity < 1 || moved)
                    new_entering = true;
            }
        }
        both = both || (has_old && has_new);
        old_after_new = old_after_new || (has_old && new_seen);
        new_seen = new_seen || has_new;
    }
    EXPECT_TRUE(old_leaving) << "the old page left without animation: " << samples.size();
    EXPECT_TRUE(new_entering) << "the new page entered without animation";
    EXPECT_FALSE(both) << "the new page entered before the old one had left";
    EXPECT_FALSE(old_after_new);
    ASSERT_FALSE(samples.empty());
    const auto& last = samples.back();
    ASSERT_EQ(last.size(), 1u) << last;
    EXPECT_EQ(last[0]["before"], false);
    EXPECT_EQ(last[0]["opacity"], 1.0);
    ASSERT_TRUE(app.screenshot(shot("history-page")));

    // Choosing the page already shown keeps it as it is.
    auto again = app.execute_async(kSwitchAndWatch, json::array({"History"}));
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ((*again)["sameBox"], true);
    for (const auto& boxes : (*again)["samples"]) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["opacity"], 1.0);
    }
}

} // namespace
} // namespace quillon::testing
