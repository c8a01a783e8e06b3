// The Home page in the real program: a hot key recorded from real key presses moves the
// program's global grab, the microphone card chooses the virtual microphone and its meter
// follows what plays into it, a hidden or minimised window closes the microphone and showing it
// opens it again, and the page in each theme and language, with screenshots in the test's
// output folder.

#include "fixtures/scoped_env.h"
#include "fixtures/speech_service/speech_service.h"
#include "page_test_support.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Real key events in the main window's page: the window gets the keyboard focus first, as
// when the user clicks into it. `keys` are xdotool commands ("keydown ctrl+alt+j ...").
Result<void> keys_in_page(AppDriver& app, const std::string& keys) {
    auto window = QTRY(main_window(app));
    QTRY(app.run_on_display("xdotool windowfocus --sync " + window + " " + keys));
    return ok();
}

// Key events on the display wherever the focus is: what the global grab sees.
Result<void> keys_anywhere(AppDriver& app, const std::string& keys) {
    QTRY(app.run_on_display("xdotool " + keys));
    return ok();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

json setting(AppDriver& app, const std::string& key) {
    auto file = read_json(app.data_dir() / "settings.json");
    return file.is_object() && file.contains(key) ? file[key] : json();
}

bool setting_becomes(AppDriver& app, const std::string& key, const json& value) {
    return eventually([&] { return setting(app, key) == value; });
}

json current_state(AppDriver& app) {
    auto answer = app.invoke("get_current_state");
    return answer && answer->ok ? answer->value : json();
}

bool state_becomes(AppDriver& app, const std::string& state,
                   std::chrono::milliseconds timeout = 30s) {
    return eventually([&] { return current_state(app) == state; }, timeout);
}

const char* const kCaps = "Array.from(document.querySelectorAll('.hotkey-card .key-cap'))"
                          ".map((e) => e.textContent)";
const char* const kButtons = "Array.from(document.querySelectorAll('.hotkey-buttons button'))"
                             ".map((e) => e.textContent.trim())";
const char* const kCapturingLine =
    "document.querySelector('.hotkey-capturing')?.textContent ?? null";

void click_hotkey_button(AppDriver& app, const std::string& text) {
    auto clicked = run(app,
                       "const b = byText('.hotkey-buttons button', arguments[0]);"
                       "if (!b) return false; b.click(); return true;",
                       json{text});
    ASSERT_TRUE(clicked) << clicked.message();
    ASSERT_EQ(*clicked, true) << "no button " << text;
}

void start_capture(AppDriver& app) {
    ASSERT_EQ(wait_for_value(app, kButtons, json{"Change"}), json{"Change"});
    click_hotkey_button(app, "Change");
    ASSERT_EQ(wait_for_value(app, kCapturingLine, "Press a key combination..."),
              "Press a key combination...");
}

TEST(HomeHotkey, RecordedCombinationMovesTheGlobalGrab) {
    REQUIRE_SESSION();
    // A speech service of our own, so that the dictations started by the hot key run to their
    // end as a user's would.
    SpeechService service;
    const auto port = service.start();
    ScopedEnv host("QUILLON_SERVICE_HOST", "127.0.0.1:" + std::to_string(port));
    ScopedEnv ca("QUILLON_CA_FILE", service.ca_file().string());
    AppDriver app;
    start_on_main(app);
    if (!app.wait_for_log("All components initialized", 60s))
        GTEST_SKIP() << "the dictation core did not become ready here: " << app.log_text();

    ASSERT_EQ(wait_for_value(app, kCaps, json{"Ctrl", "Alt", "Space"}),
              (json{"Ctrl", "Alt", "Space"}));
    start_capture(app);
    ASSERT_TRUE(keys_in_page(app, "keydown ctrl+alt+j keyup ctrl+alt+j"));
    EXPECT_EQ(wait_for_value(app, kCaps, json{"Ctrl", "Alt", "J"}), (json{"Ctrl", "Alt", "J"}));
    ASSERT_EQ(wait_for_value(app, kButtons, json{"Cancel", "Apply"}), (json{"Cancel", "Apply"}));

    click_hotkey_button(app, "Apply");
    EXPECT_EQ(wait_for_value(app,
                             "Array.from(document.querySelectorAll("
                             "'[data-sonner-toast][data-type=\"success\"]'))"
                             ".some((t) => t.textContent.includes('\u2713 Hotkey saved'))",
                             true),
              true);
    EXPECT_EQ(wait_for_value(app, kButtons, json{"Change"}), json{"Change"});
    EXPECT_EQ(wait_for_value(app, kCaps, json{"Ctrl", "Alt", "J"}), (json{"Ctrl", "Alt", "J"}));
    EXPECT_TRUE(setting_becomes(app, "hotkey", "Ctrl+Alt+KeyJ")) << setting(app, "hotkey");
    ASSERT_TRUE(app.wait_for_log("Hotkey updated: Ctrl+Alt+KeyJ")) << app.log_text();
    ASSERT_TRUE(app.screenshot(shot("hotkey-applied")));

    // Holding the new combination records, letting go stops: one grab event each way, however
    // many times the held key repeats. The key is held for a second, as a user speaking would.
    const auto events_before = count_of(app.log_text(), "Global hotkey event");
    auto hold_new_combination = [&] {
        ASSERT_TRUE(keys_anywhere(app, "keydown ctrl+alt+j"));
        EXPECT_TRUE(state_becomes(app, "recording")) << current_state(app) << app.log_text();
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(keys_anywhere(app, "keyup ctrl+alt+j"));
        EXPECT_TRUE(state_becomes(app, "idle", 60s)) << current_state(app) << app.log_text();
    };
    hold_new_combination();
    EXPECT_EQ(count_of(app.log_text(), "Global hotkey event"), events_before + 2) << app.log_text();

    // The old default no longer reaches the program's grab. The X server hands key events over
    // in order, so by the time the new combination has started and stopped another recording,
    // a grab of the old one would have shown itself.
    ASSERT_TRUE(keys_anywhere(app, "keydown ctrl+alt+space keyup ctrl+alt+space"));
    hold_new_combination();
    EXPECT_EQ(count_of(app.log_text(), "Global hotkey event"), events_before + 4) << app.log_text();
    EXPECT_EQ(count_of(app.log_text(), "Starting recording..."), 2u) << app.log_text();
    EXPECT_EQ(count_of(app.log_text(), "Stopping recording..."), 2u) << app.log_text();
}

TEST(HomeHotkey, RecorderTakesRealKeysAndEscapeCancels) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    const json saved{"Ctrl", "Alt", "Space"};
    ASSERT_EQ(wait_for_value(app, kCaps, saved), saved);

    // The key caps come from the physical key, whatever character the layout gives it.
    struct Case {
        const char* keys;
        json caps;
    };
    const Case cases[] = {
        {"shift+1", json{"Shift", "1"}},
        {"ctrl+shift+minus", json{"Ctrl", "Shift", "Minus"}},
        {"alt+F5", json{"Alt", "F5"}},
        // The Super key is the Win modifier.
        {"ctrl+alt+super+space", json{"Ctrl", "Alt", "Win", "Space"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        start_capture(app);
        ASSERT_TRUE(keys_in_page(app, std::string("keydown ") + c.keys + " keyup " + c.keys));
        EXPECT_EQ(wait_for_value(app, kButtons, json{"Cancel", "Apply"}),
                  (json{"Cancel", "Apply"}));
        EXPECT_EQ(wait_for_value(app, kCaps, c.caps), c.caps);
        click_hotkey_button(app, "Cancel");
        EXPECT_EQ(wait_for_value(app, kCaps, saved), saved);
    }

    // A modifier alone shows itself and the capture goes on; Escape, with the modifier still
    // held, ends it with nothing taken.
    start_capture(app);
    ASSERT_TRUE(keys_in_page(app, "keydown ctrl"));
    EXPECT_EQ(wait_for_value(app,
                             "document.querySelector('.hotkey-capturing') && " + std::string(kCaps),
                             json{"Ctrl"}),
              json{"Ctrl"});
    ASSERT_TRUE(keys_in_page(app, "key Escape keyup ctrl"));
    EXPECT_EQ(wait_for_value(app, kCapturingLine, nullptr), nullptr);
    EXPECT_EQ(wait_for_value(app, kButtons, json{"Change"}), json{"Change"});
    EXPECT_EQ(wait_for_value(app, kCaps, saved), saved);

    // Nothing was registered or saved along the way.
    EXPECT_EQ(count_of(app.log_text(), "Hotkey updated"), 0u) << app.log_text();
    const auto hotkey = setting(app, "hotkey");
    EXPECT_TRUE(hotkey.is_null() || hotkey == "Ctrl+Alt+Space") << hotkey;
}

// A 440 Hz tone after a short silence (the virtual microphone loses the start of a playback),
// as a 48 kHz mono 16-bit WAV.
void write_tone_wav(const std::filesystem::path& path, double silence_seconds,
                    double tone_seconds) {
    constexpr std::uint32_t rate = 48000;
    const auto silence = static_cast<std::size_t>(silence_seconds * rate);
    const auto tone = static_cast<std::size_t>(tone_seconds * rate);
    std::vector<std::int16_t> samples(silence + tone, 0);
    for (std::size_t i = 0; i < tone; ++i)
        samples[silence + i] =
            static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));

    std::ofstream out(path, std::ios::binary);
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out << "RIFF";
    put(36 + data_bytes, 4);
    out << "WAVEfmt ";
    put(16, 4);       // size of the format block
    put(1, 2);        // PCM
    put(1, 2);        // mono
    put(rate, 4);     // frames per second
    put(rate * 2, 4); // bytes per second
    put(2, 2);        // bytes per frame
    put(16, 2);       // bits per sample
    out << "data";
    put(data_bytes, 4);
    for (auto sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);
}

// paplay into the virtual microphone, in the background; the destructor waits for its end.
class Playback {
public:
    explicit Playback(const std::filesystem::path& wav) {
        const std::string sink = std::getenv("QUILLON_TEST_VMIC_SINK");
        std::vector<std::string> argv = {"paplay", "-d", sink, wav.string()};
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, "paplay", nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    ~Playback() { (void)wait(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    bool started() const { return m_pid > 0; }
    // True when paplay played the whole file.
    bool wait() {
        if (m_pid > 0) {
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// The meter as drawn: the shown level, and how many bars show the primary colour (an empty bar
// is drawn in the muted colour alone). The spring comes to rest a hair above zero, so a bar
// counts as lit only when its colour is visibly off the empty one.
const char* const kMeter = R"js(
    const meter = document.querySelector('.mic-card .level-meter');
    if (!meter) return null;
    const bars = Array.from(meter.querySelectorAll('.level-bar'));
    const probe = document.createElement('span');
    probe.className = 'level-bar';
    probe.style.background = 'color-mix(in srgb, hsl(var(--primary)) 0%, hsl(var(--muted) / 0.4))';
    meter.appendChild(probe);
    const colour = (e) => getComputedStyle(e).backgroundColor;
    const empty = colour(probe);
    probe.remove();
    // rgb(a) channels come in 0..255, color(srgb ...) ones in 0..1.
    const channels = (text) => {
        const numbers = (text.match(/[\d.]+(e-?\d+)?/g) || []).map(Number);
        return text.startsWith('rgb') ? numbers.map((n, i) => (i < 3 ? n / 255 : n)) : numbers;
    };
    const lit = (e) => {
        const [a, b] = [channels(colour(e)), channels(empty)];
        return a.some((n, i) => Math.abs(n - (b[i] ?? 1)) > 0.02);
    };
    return {level: Number(meter.getAttribute('aria-valuenow')), bars: bars.length,
            lit: bars.filter(lit).length, first: bars.length ? colour(bars[0]) : null, empty};
)js";

json meter(AppDriver& app) {
    auto value = run(app, kMeter);
    return value ? *value : json();
}

std::size_t heard_levels(AppDriver& app) {
    auto count = app.execute("return window.heardLevels ? window.heardLevels.length : 0;");
    return count ? count->get<std::size_t>() : 0;
}

TEST(HomeMicrophone, ChosenVirtualMicrophoneMovesTheMeterWhileShown) {
    REQUIRE_SESSION();
    const char* vmic_name = std::getenv("QUILLON_TEST_VMIC_NAME");
    if (vmic_name == nullptr || std::getenv("QUILLON_TEST_VMIC_SINK") == nullptr)
        GTEST_SKIP() << "the session has no virtual microphone";
    const std::string vmic = vmic_name;
    AppDriver app;
    const auto wav = app.home() / "tone.wav";
    write_tone_wav(wav, 0.5, 4.0);
    start_on_main(app);
    ASSERT_TRUE(app.execute("window.heardLevels = [];"
                            "window.quillon.listen('mic_level', (v) => window.heardLevels.push(v));"
                            "return 1;"));
    // The page starts monitoring when shown, and again once the recorder is there.
    ASSERT_TRUE(eventually([&] { return heard_levels(app) > 0; }, 60s)) << app.log_text();

    // The device menu lists the system default first, then the virtual microphone.
    const std::string trigger = "document.querySelector('.mic-card .menu-trigger')";
    ASSERT_EQ(wait_for_value(app, trigger + ".querySelector('.menu-trigger-label').textContent",
                             "System Default"),
              "System Default");
    ASSERT_TRUE(run(app, "press(" + trigger + "); return 1;"));
    const std::string items =
        "Array.from(document.querySelectorAll('[role=menuitem]')).map((e) => e.textContent)";
    ASSERT_EQ(wait_for_value(app, items + ".includes(arguments[0])", true, json{vmic}), true)
        << run(app, "return " + items + ";").value_or(json());
    EXPECT_EQ(app.execute("return " + std::string(items) + "[0];").value(), "System Default");
    ASSERT_TRUE(run(app, "byText('[role=menuitem]', arguments[0]).click(); return 1;", json{vmic}));
    EXPECT_EQ(
        wait_for_value(app, trigger + ".querySelector('.menu-trigger-label').textContent", vmic),
        vmic);
    EXPECT_EQ(wait_for_value(app, "document.querySelector('[role=menu]') === null", true), true);
    EXPECT_TRUE(setting_becomes(app, "audio_device", vmic)) << setting(app, "audio_device");

    // Quiet at first (another test may be playing into the same microphone: wait it out).
    auto m = json();
    EXPECT_TRUE(eventually(
        [&] {
            m = meter(app);
            return m.is_object() && m["lit"] == 0;
        },
        60s))
        << m;
    {
        Playback playback(wav);
        ASSERT_TRUE(playback.started());
        EXPECT_TRUE(eventually(
            [&] {
                m = meter(app);
                return m.is_object() && m["lit"].get<int>() > 0 && m["level"].get<double>() > 0;
            },
            20s))
            << "the meter did not move while the tone played: " << m;
        ASSERT_TRUE(app.screenshot(shot("mic-level")));
        EXPECT_TRUE(playback.wait());
    }
    EXPECT_TRUE(eventually(
        [&] {
            m = meter(app);
            return m.is_object() && m["lit"] == 0;
        },
        30s))
        << "the meter did not fall back after the tone: " << m;

    // Leaving the page stops the monitoring: the recorder's level stream ends and no more
    // levels arrive.
    const auto stopped_before = count_of(app.log_text(), "Mic monitoring stopped");
    go_to(app, "History");
    EXPECT_TRUE(eventually([&] {
        return count_of(app.log_text(), "Mic monitoring stopped") > stopped_before;
    })) << app.log_text();
    // The level thread may send one more level before it sees the flag; then they stop.
    std::size_t after_leaving = 0;
    EXPECT_TRUE(eventually([&] {
        after_leaving = heard_levels(app);
        std::this_thread::sleep_for(1s);
        return heard_levels(app) == after_leaving;
    })) << "levels still arrive after leaving Home";

    // Coming back starts it again, with the meter from zero.
    const auto started_before = count_of(app.log_text(), "Mic monitoring started");
    go_to(app, "Home");
    EXPECT_TRUE(eventually([&] { return heard_levels(app) > after_leaving; }));
    EXPECT_GT(count_of(app.log_text(), "Mic monitoring started"), started_before);
    EXPECT_EQ(
        wait_for_value(app, trigger + ".querySelector('.menu-trigger-label').textContent", vmic),
        vmic);
}

// How many capture streams this program holds open on the sound server.
int capture_streams(AppDriver& app) {
    auto pid = app.app_pid();
    auto listed = run_command("pactl list source-outputs");
    if (!pid || !listed)
        return -1;
    return static_cast<int>(
        count_of(*listed, "application.process.id = \"" + std::to_string(*pid) + "\""));
}

// Ways the main window leaves the screen and comes back: its own close button and the tray's
// show, and a minimise as a window manager carries it out (the client window unmapped while
// the program still counts it as shown, which the toolkit takes as iconified; the headless
// display has no window manager that could act on the minimise button).
struct Away {
    const char* name;
    std::function<Result<void>(AppDriver&, const std::string& window)> leave;
    std::function<Result<void>(AppDriver&, const std::string& window)> back;
};

const Away kAways[] = {
    {"closed",
     [](AppDriver& app, const std::string&) -> Result<void> {
         QTRY(run(app, "document.querySelector('.window-close').click(); return 1;"));
         return ok();
     },
     [](AppDriver& app, const std::string&) -> Result<void> {
         QTRY(run(app, "window.quillon.window.show(); return 1;"));
         return ok();
     }},
    {"minimised",
     [](AppDriver& app, const std::string& window) -> Result<void> {
         QTRY(app.run_on_display("xdotool windowunmap " + window));
         return ok();
     },
     [](AppDriver& app, const std::string& window) -> Result<void> {
         QTRY(app.run_on_display("xdotool windowmap " + window));
         return ok();
     }},
};

TEST(HomeMicrophone, AWindowOffTheScreenClosesTheMicrophone) {
    REQUIRE_SESSION();
    if (std::getenv("QUILLON_TEST_VMIC_SOURCE") == nullptr)
        GTEST_SKIP() << "the session has no virtual microphone";
    AppDriver app;
    start_on_main(app);
    const auto window = main_window(app);
    ASSERT_TRUE(window) << window.message();
    ASSERT_TRUE(eventually([&] { return capture_streams(app) == 1; }, 60s))
        << "the meter on Home opens no capture stream: " << capture_streams(app) << "\n"
        << app.log_text();

    for (const auto& away : kAways) {
        SCOPED_TRACE(away.name);
        ASSERT_TRUE(away.leave(app, *window));
        EXPECT_EQ(wait_for_value(app, "document.visibilityState", "hidden"), "hidden");
        EXPECT_TRUE(eventually([&] { return capture_streams(app) == 0; }))
            << "the capture stream stays open while the window is " << away.name;
        // It stays closed, also when the recorder announces itself again.
        ASSERT_TRUE(
            app.execute("window.heardLevels = [];"
                        "window.quillon.listen('mic_level', (v) => window.heardLevels.push(v));"
                        "return 1;"));
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(capture_streams(app), 0);
        EXPECT_EQ(heard_levels(app), 0u);

        ASSERT_TRUE(away.back(app, *window));
        EXPECT_EQ(wait_for_value(app, "document.visibilityState", "visible"), "visible");
        EXPECT_TRUE(eventually([&] { return capture_streams(app) == 1; }))
            << "showing the window on Home does not open the microphone again";
        EXPECT_TRUE(eventually([&] { return heard_levels(app) > 0; }));
    }
}

struct Look {
    const char* theme;
    const char* lang;
    json labels; // the usage cards' labels
    json hotkey; // the hot-key card's title and hint
    json mic;    // the microphone card's title and device
};

TEST(HomeLooks, PageInEachThemeAndLanguage) {
    REQUIRE_SESSION();
    AppDriver app;
    // Figures that show each format: plain counts, thousands and hours.
    const auto day = static_cast<std::uint64_t>(std::time(nullptr)) / 86400;
    {
        std::ofstream out(app.data_dir() / "usage.json");
        out << json{
            {"totalTranscriptions", 128},
            {"todayTranscriptions", 3},
            {"todayDay", day},
            {"totalCharacters", 15320},
            {"totalDurationSecs",
             3725}}.dump(2);
    }
    start_on_main(app);

    const Look looks[] = {
        {"light", "en", json{"Today's Sessions", "Total Sessions", "Characters", "Recording Time"},
         json{"Global Hotkey", "Press the hotkey anywhere to start dictating"},
         json{"Microphone", "System Default"}},
        {"dark", "en", json{"Today's Sessions", "Total Sessions", "Characters", "Recording Time"},
         json{"Global Hotkey", "Press the hotkey anywhere to start dictating"},
         json{"Microphone", "System Default"}},
        {"light", "zh", json{"今日次数", "累计次数", "转录字数", "录音时长"},
         json{"全局快捷键", "在任意位置按下快捷键即可开始听写"}, json{"麦克风", "系统默认"}},
        {"dark", "zh", json{"今日次数", "累计次数", "转录字数", "录音时长"},
         json{"全局快捷键", "在任意位置按下快捷键即可开始听写"}, json{"麦克风", "系统默认"}},
    };
    for (const auto& look : looks) {
        const std::string name = std::string(look.theme) + "-" + look.lang;
        SCOPED_TRACE(name);
        ASSERT_TRUE(run(app,
                        "localStorage.setItem('theme', arguments[0]);"
                        "localStorage.setItem('ui_lang', arguments[1]);"
                        "location.reload(); return 1;",
                        json{look.theme, look.lang}));
        ASSERT_TRUE(app.wait_for_bridge());
        EXPECT_EQ(wait_for_value(app,
                                 "Array.from(document.querySelectorAll('.usage-label'))"
                                 ".map((e) => e.textContent)",
                                 look.labels),
                  look.labels);
        EXPECT_EQ(wait_for_value(app,
                                 "Array.from(document.querySelectorAll('.usage-value'))"
                                 ".map((e) => e.textContent)",
                                 json{"3", "128", "15.3K", "1h 2m"}),
                  (json{"3", "128", "15.3K", "1h 2m"}));
        EXPECT_EQ(wait_for_value(app,
                                 "[document.querySelector('.hotkey-card .card-title')?.textContent,"
                                 " document.querySelector('.hotkey-hint')?.textContent]",
                                 look.hotkey),
                  look.hotkey);
        EXPECT_EQ(wait_for_value(app,
                                 "[document.querySelector('.mic-card .card-header')?.textContent,"
                                 " document.querySelector('.mic-card .menu-trigger-label')"
                                 "?.textContent]",
                                 look.mic),
                  look.mic);
        EXPECT_EQ(
            app.execute("return document.documentElement.classList.contains('dark');").value(),
            std::string(look.theme) == "dark");
        // Painted only once the page's typefaces are in.
        auto fonts = app.execute_async(R"js(
            const done = arguments[arguments.length - 1];
            document.fonts.ready.then(() => requestAnimationFrame(() => done(true)));
        )js");
        ASSERT_TRUE(fonts) << fonts.message();
        ASSERT_TRUE(app.screenshot(shot("home-" + name)));
    }
}

} // namespace
} // namespace quillon::testing
