// The History and Vocabulary pages of the real program against live local services: a
// dictation made through the virtual microphone and the local speech service shows up on a
// History page that is already open, a word added on the Vocabulary page reaches the account
// service with the user's token, a word added while the page is still loading keeps the stored
// ones, a stored list is shown cleaned and saved clean, a list over the limit is shown whole and
// takes words again only below the limit, a page chosen again while it is still leaving is drawn
// anew with what the files hold now, and both pages are drawn in each theme and language.
//
// The program keeps its token in the session's one keyring entry and the dictation uses the
// one virtual microphone, so this program runs alone (RUN_SERIAL) and leaves the keyring
// signed out.

#include "config/settings.h"
#include "e2e/dictation_rig.h"
#include "fixtures/account_service/https_service.h"
#include "fixtures/speech_service/speech_service.h"
#include "page_test_support.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kRowTexts = "Array.from(document.querySelectorAll('.history-text'))"
                              ".map((e) => e.textContent)";
const std::string kWordRows = "Array.from(document.querySelectorAll('.vocab-row > span'))"
                              ".map((e) => e.textContent)";

void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// settings.json as the program writes it, without touching the keyring.
void write_settings(AppDriver& app, const std::vector<std::string>& words) {
    AppSettings settings;
    settings.prompt_words = words;
    write_file(app.data_dir() / "settings.json", settings::to_file_text(settings));
}

// history.json with entries of recent times (so the default retention keeps them), appended
// in the order given.
void write_history(AppDriver& app, const std::vector<std::string>& texts) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    json entries = json::array();
    std::uint64_t id = 1;
    for (const auto& text : texts) {
        entries.push_back({{"id", id},
                           {"text", text},
                           {"durationSecs", 2.0 + static_cast<double>(id) * 31},
                           {"createdAt", now - 600 + id * 60}});
        ++id;
    }
    write_file(app.data_dir() / "history.json", json{{"entries", entries}}.dump(2));
}

// Points the programs started from here at a local service until the end of the scope.
class ServiceHost {
public:
    ServiceHost(std::uint16_t port, const std::filesystem::path& ca_file) {
        setenv("QUILLON_SERVICE_HOST", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        setenv("QUILLON_CA_FILE", ca_file.c_str(), 1);
    }
    ~ServiceHost() {
        unsetenv("QUILLON_SERVICE_HOST");
        unsetenv("QUILLON_CA_FILE");
    }
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;
};

// Whatever a test left in the session's keyring is removed when it ends, pass or fail.
// Types into the page's word input until the Add button takes it (the page may still be
// entering or loading), then clicks Add.
void add_word(AppDriver& app, const std::string& word) {
    bool enabled = false;
    for (int attempt = 0; attempt < 5 && !enabled; ++attempt) {
        ASSERT_TRUE(run(app,
                        "type(document.querySelector('.vocab-input-card input'), arguments[0]);"
                        "return 1;",
                        json{word}));
        enabled = wait_for_value(app, "document.querySelector('.vocab-add').disabled", false,
                                 json::array(), 4s) == false;
    }
    ASSERT_TRUE(enabled) << "the Add button stays disabled for " << word;
    ASSERT_TRUE(run(app, "document.querySelector('.vocab-add').click(); return 1;"));
}

void open_vocabulary(AppDriver& app, const std::string& label = "Vocabulary") {
    go_to(app, label);
    ASSERT_EQ(
        wait_for_value(app, "document.querySelector('.vocab-input-card input') !== null", true),
        true);
}

TEST(LivePages, ADictationAppearsFirstOnAnOpenHistoryPage) {
    REQUIRE_SESSION();
    ASSERT_TRUE(in_audio_desktop_session()) << "the session has no virtual microphone";
    // Opened before the program, so that the microphone runs at a small latency by the time
    // the hot key goes down.
    VmicKeeper keeper;
    ASSERT_TRUE(keeper.started());

    SpeechService speech;
    SpeechService::Options options;
    // Markup and quotes, so that a row which took its text as HTML would show.
    options.behaviour.transcript = "Freshly dictated <b>\"{samples}\"</b> & more";
    const auto port = speech.start(options);
    ServiceHost host(port, speech.ca_file());

    AppDriver app;
    write_history(app, {"an earlier note about apples"});
    const auto wav = app.home() / "tone.wav";
    ASSERT_TRUE(make_tone_wav(wav, 0.3, 2.5));
    start_on_main(app);
    ASSERT_TRUE(app.wait_for_log("All components initialized", 60s)) << app.log_text();
    ASSERT_TRUE(app.wait_for_log("WS keepalive: connected", 60s)) << app.log_text();

    go_to(app, "History");
    ASSERT_EQ(wait_for_value(app, kRowTexts, json{"an earlier note about apples"}),
              json{"an earlier note about apples"});
    // Gone if the document were loaded again.
    ASSERT_TRUE(app.execute("window.livePagesMark = 'kept'; return 1;"));

    keeper.wait_settled();
    {
        VmicPlayer player(wav);
        ASSERT_TRUE(player.started());
        // Operational pauses, not assertions: the playback starts, then the key is held for
        // well over the shortest recording.
        std::this_thread::sleep_for(500ms);
        auto pressed = app.invoke("trigger_hotkey");
        ASSERT_TRUE(pressed) << pressed.message();
        ASSERT_TRUE(pressed->ok) << pressed->value;
        std::this_thread::sleep_for(1200ms);
        auto released = app.invoke("trigger_hotkey");
        ASSERT_TRUE(released) << released.message();
        ASSERT_TRUE(released->ok) << released->value;
        player.wait();
    }

    const auto history = app.data_dir() / "history.json";
    ASSERT_TRUE(eventually(
        [&] {
            auto file = read_json(history);
            return file.is_object() && file["entries"].size() == 2;
        },
        60s))
        << read_json(history).dump() << "\n"
        << app.log_text();
    const auto stored = read_json(history)["entries"][1];
    const auto text = stored.value("text", std::string());
    ASSERT_EQ(text.rfind("Freshly dictated <b>\"", 0), 0u) << text;

    const json both{text, "an earlier note about apples"};
    EXPECT_EQ(wait_for_value(app, kRowTexts, both, 20s), both) << "the new entry stands first";
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.history-header span').textContent",
                             "2 entries"),
              "2 entries");
    EXPECT_EQ(app.execute("return window.livePagesMark ?? null;").value(), "kept")
        << "the page was reloaded";
    EXPECT_EQ(app.execute("return document.querySelectorAll('.history-text b').length;").value(), 0)
        << "the transcript was taken as markup";
    ASSERT_TRUE(app.screenshot(shot("history-live")));

    // Found by a search with blanks around it and in another case, then deleted from the page
    // and from the file.
    ASSERT_TRUE(
        run(app, "type(document.querySelector('.search-row input'), '  DICTATED '); return 1;"));
    ASSERT_EQ(wait_for_value(app, kRowTexts, json{text}), json{text});
    ASSERT_TRUE(run(app, "document.querySelector('.history-row .row-delete').click(); return 1;"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.no-results')?.textContent ?? null",
                             "No results for \"  DICTATED \""),
              "No results for \"  DICTATED \"");
    EXPECT_TRUE(eventually([&] {
        auto file = read_json(history);
        return file.is_object() && file["entries"].size() == 1 &&
               file["entries"][0].value("text", "") == "an earlier note about apples";
    })) << read_json(history).dump();
    ASSERT_TRUE(run(app, "document.querySelector('.clear-search').click(); return 1;"));
    EXPECT_EQ(wait_for_value(app, kRowTexts, json{"an earlier note about apples"}),
              json{"an earlier note about apples"});
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.history-header span').textContent",
                             "1 entries"),
              "1 entries");
}

TEST(LivePages, AWordAddedReachesTheAccountServiceWithTheToken) {
    REQUIRE_SESSION();
    HttpsService service;
    const auto port = service.start();
    service.script("GET", "/api/user/me",
                   {200,
                    {{"Content-Type", "application/json"}},
                    R"({"user":{"name":"Ann Lee","email":"ann@example.com"}})"});
    service.script("PUT", "/api/vocabulary", {200, {{"Content-Type", "application/json"}}, "{}"});
    ServiceHost host(port, service.ca_file());

    // Signed in as the program keeps it: the token in the keyring (the program's, on its own
    // session bus), null in settings.json.
    AppDriver app;
    const std::string token = "live-pages-token-" + std::to_string(getpid());
    ASSERT_TRUE(app.start_bus());
    auto stored = app.run_on_display("printf %s '" + token +
                                     "' | secret-tool store --label=Quillon application quillon "
                                     "entry desktop_token xdg:schema "
                                     "dev.quillon.Quillon.Credential");
    ASSERT_TRUE(stored) << stored.message();
    auto keyring_token = [&] {
        return app.run_on_display("secret-tool lookup application quillon entry desktop_token")
            .value_or("");
    };
    ASSERT_EQ(keyring_token(), token);
    AppSettings signed_in;
    signed_in.user_name = "Ann Lee";
    signed_in.prompt_words = {"Kubernetes"};
    std::filesystem::create_directories(app.data_dir());
    ASSERT_TRUE(signed_in.save_to_file(app.data_dir() / "settings.json"));

    start_on_main(app);
    open_vocabulary(app);
    ASSERT_EQ(wait_for_value(app, kWordRows, json{"Kubernetes"}), json{"Kubernetes"});

    auto pushes = [&] {
        std::vector<HttpsService::Request> found;
        for (auto& request : service.requests())
            if (request.method == "PUT")
                found.push_back(std::move(request));
        return found;
    };
    // Each change pushes the whole list with the user's token.
    auto expect_pushed = [&](std::size_t count, const json& words) {
        ASSERT_TRUE(eventually([&] { return pushes().size() >= count; }, 20s))
            << pushes().size() << " pushes\n"
            << app.log_text();
        const auto request = pushes()[count - 1];
        EXPECT_EQ(request.target, "/api/vocabulary");
        EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer " + token);
        EXPECT_EQ(request.header("Content-Type").value_or(""), "application/json");
        EXPECT_EQ(request.body, json({{"words", words}}).dump());
    };

    add_word(app, "  Quillon Pro ");
    const json added{"Kubernetes", "Quillon Pro"};
    EXPECT_EQ(wait_for_value(app, kWordRows, added), added);
    const auto settings = app.data_dir() / "settings.json";
    EXPECT_TRUE(eventually([&] {
        auto file = read_json(settings);
        return file.is_object() && file.value("prompt_words", json()) == added;
    })) << read_json(settings).dump();
    expect_pushed(1, added);
    EXPECT_EQ(read_json(settings).value("desktop_token", json("missing")), nullptr)
        << "the token was written into settings.json";
    EXPECT_EQ(keyring_token(), token) << "the save lost the keyring's token";

    ASSERT_TRUE(run(app, "document.querySelector('button[aria-label=\"Remove Kubernetes\"]')"
                         ".click(); return 1;"));
    EXPECT_EQ(wait_for_value(app, kWordRows, json{"Quillon Pro"}), json{"Quillon Pro"});
    expect_pushed(2, json{"Quillon Pro"});
    EXPECT_EQ(read_json(settings).value("prompt_words", json()), json{"Quillon Pro"});
}

TEST(LivePages, AWordAddedWhileVocabularyLoadsKeepsTheStoredWords) {
    REQUIRE_SESSION();
    AppDriver app;
    write_settings(app, {"Alpha", "Beta"});
    start_on_main(app);

    // Clicks the page open and, the moment its input is there (before its first load can have
    // answered), types a word and clicks Add.
    auto early = app.execute_async(std::string(kPageHelpers) + R"js(
        const done = arguments[arguments.length - 1];
        const act = () => {
            const input = document.querySelector('.vocab-input-card input');
            if (!input) return false;
            type(input, 'Gamma');
            const add = document.querySelector('.vocab-add');
            const enabled = !add.disabled;
            add.click();
            done({enabled, rows: document.querySelectorAll('.vocab-row').length});
            return true;
        };
        const watcher = new MutationObserver(() => { if (act()) watcher.disconnect(); });
        watcher.observe(document.body, {childList: true, subtree: true});
        byText('.nav-item', 'Vocabulary').click();
    )js");
    ASSERT_TRUE(early) << early.message();
    ASSERT_EQ((*early)["rows"], 0) << "the load answered first; nothing raced: " << *early;

    // The word goes in once the page has loaded (at once, if the early click counted).
    if (wait_for_value(app, kWordRows + ".includes('Gamma')", true, 4s) != true)
        add_word(app, "Gamma");
    const json all{"Alpha", "Beta", "Gamma"};
    EXPECT_EQ(wait_for_value(app, kWordRows, all), all);
    const auto settings = app.data_dir() / "settings.json";
    EXPECT_TRUE(eventually([&] {
        auto file = read_json(settings);
        return file.is_object() && file.value("prompt_words", json()) == all;
    })) << read_json(settings).dump();
}

// The word list of settings.json as it is on disk (null while missing or half written).
json stored_words(AppDriver& app) {
    auto file = read_json(app.data_dir() / "settings.json");
    return file.is_object() ? file.value("prompt_words", json()) : json();
}

// Clicks the remove button of a listed word and waits until its row has gone.
void remove_word(AppDriver& app, const std::string& word) {
    const std::string button = "document.querySelector('[aria-label=\"Remove ' + arguments[0] + "
                               "'\"]')";
    ASSERT_EQ(wait_for_value(app, button + "?.disabled ?? null", false, json{word}), false)
        << "no enabled remove button for " << word;
    ASSERT_TRUE(run(app, button + ".click(); return 1;", json{word}));
    ASSERT_EQ(wait_for_value(app, kWordRows + ".includes(arguments[0])", false, json{word}), false)
        << word << " stays listed";
}

const std::string kCounter = "document.querySelector('.vocab-counter').textContent";
const std::string kCounterTone = "document.querySelector('.vocab-counter').dataset.tone";
const std::string kInputDisabled = "document.querySelector('.vocab-input-card input').disabled";

TEST(LivePages, AStoredListIsShownCleanedAndTheNextSaveStoresItClean) {
    REQUIRE_SESSION();
    AppDriver app;
    const std::string too_long(51, 'x');
    write_settings(app, {"Kubernetes", "KUBERNETES", too_long, "gRPC", "Quillon Pro"});
    start_on_main(app);
    open_vocabulary(app);

    const json shown{"Kubernetes", "gRPC", "Quillon Pro"};
    ASSERT_EQ(wait_for_value(app, kWordRows, shown), shown) << "first spelling only, no long word";
    EXPECT_EQ(wait_for_value(app, kCounter, "3/100"), "3/100");

    // A listed word in another case is a duplicate: the note shows and Add stays disabled.
    ASSERT_TRUE(run(app, "type(document.querySelector('.vocab-input-card input'), 'kubernetes');"
                         "return 1;"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.vocab-duplicate')?.textContent ?? null",
                             "This word is already in the list"),
              "This word is already in the list");
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.vocab-add').disabled", true), true);

    remove_word(app, "gRPC");
    const json kept{"Kubernetes", "Quillon Pro"};
    EXPECT_EQ(wait_for_value(app, kWordRows, kept), kept);
    EXPECT_TRUE(eventually([&] { return stored_words(app) == kept; }))
        << "the repeat and the long word stay in the file: " << stored_words(app).dump();
}

TEST(LivePages, AListOverTheLimitIsShownWholeAndTakesWordsOnlyBelowIt) {
    REQUIRE_SESSION();
    AppDriver app;
    std::vector<std::string> words;
    for (int i = 0; i < 120; ++i)
        words.push_back("word" + std::to_string(i));
    write_settings(app, words);
    start_on_main(app);
    open_vocabulary(app);

    ASSERT_EQ(wait_for_value(app, kWordRows + ".length", 120), 120) << "the list is not cut";
    EXPECT_EQ(wait_for_value(app, kCounter, "120/100"), "120/100");
    EXPECT_EQ(wait_for_value(app, kCounterTone, "full"), "full");
    EXPECT_EQ(wait_for_value(app, kInputDisabled, true), true);
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.vocab-input-card input').placeholder",
                             "Word limit reached (100)"),
              "Word limit reached (100)");

    // Still full at 100; below it the input takes a word again.
    for (int i = 0; i < 20; ++i)
        ASSERT_NO_FATAL_FAILURE(remove_word(app, words[i]));
    EXPECT_EQ(wait_for_value(app, kCounter, "100/100"), "100/100");
    EXPECT_EQ(wait_for_value(app, kInputDisabled, true), true);
    ASSERT_NO_FATAL_FAILURE(remove_word(app, words[20]));
    EXPECT_EQ(wait_for_value(app, kCounter, "99/100"), "99/100");
    EXPECT_EQ(wait_for_value(app, kCounterTone, "warning"), "warning");
    ASSERT_EQ(wait_for_value(app, kInputDisabled, false), false);

    add_word(app, "fresh");
    EXPECT_EQ(wait_for_value(app, kCounter, "100/100"), "100/100");
    EXPECT_EQ(wait_for_value(app, kInputDisabled, true), true);
    std::vector<std::string> expected(words.begin() + 21, words.end());
    expected.push_back("fresh");
    EXPECT_TRUE(eventually([&] { return stored_words(app) == json(expected); }))
        << stored_words(app).dump();
}

// Leaves the page for Home and, 100 ms later (while the leaving animation of 0.18 s still runs),
// chooses it again. Gives whether the old page was still on screen at the second click, so a
// slow page cannot make the case pass without testing anything.
bool leave_and_return_at_once(AppDriver& app, const std::string& page,
                              const std::string& page_selector) {
    auto started = run(app,
                       "window.__stillLeaving = null;"
                       "byText('.nav-item', 'Home').click();"
                       "setTimeout(() => {"
                       "  window.__stillLeaving = document.querySelector(arguments[1]) !== null;"
                       "  byText('.nav-item', arguments[0]).click();"
                       "}, 100);"
                       "return 1;",
                       json{page, page_selector});
    EXPECT_TRUE(started) << started.message();
    return wait_for_value(app, "window.__stillLeaving", true, 3s) == true;
}

TEST(LivePages, APageChosenAgainWhileItLeavesIsDrawnAnew) {
    REQUIRE_SESSION();
    AppDriver app;
    std::vector<std::string> words;
    for (int i = 0; i < 120; ++i)
        words.push_back("word" + std::to_string(i));
    write_settings(app, words);
    write_history(app, {"one", "two", "three", "four", "five"});
    start_on_main(app);

    open_vocabulary(app);
    ASSERT_EQ(wait_for_value(app, kCounter, "120/100"), "120/100");
    write_settings(app, {"alpha", "beta", "gamma"});
    EXPECT_TRUE(leave_and_return_at_once(app, "Vocabulary", ".vocab-page"));
    EXPECT_EQ(wait_for_value(app, kCounter, "3/100"), "3/100");
    const json fresh{"alpha", "beta", "gamma"};
    EXPECT_EQ(wait_for_value(app, kWordRows, fresh), fresh);

    go_to(app, "History");
    const std::string count = "document.querySelector('.history-header span')?.textContent ?? null";
    ASSERT_EQ(wait_for_value(app, count, "5 entries"), "5 entries");
    write_history(app, {"only this one"});
    EXPECT_TRUE(leave_and_return_at_once(app, "History", ".history-page"));
    EXPECT_EQ(wait_for_value(app, count, "1 entries"), "1 entries");
    EXPECT_EQ(wait_for_value(app, kRowTexts, json{"only this one"}), json{"only this one"});
    EXPECT_EQ(run(app, "return document.querySelectorAll('.page-box').length;").value(), 1);
}

// One look of the pages: the theme and language the page keeps in its local storage.
struct Look {
    const char* theme;
    const char* lang;
    const char* history; // the sidebar's labels in that language
    const char* vocabulary;
    const char* count;       // the History header for two entries
    const char* empty_title; // the empty Vocabulary's title
};

const Look kLooks[] = {
    {"light", "en", "History", "Vocabulary", "2 entries", "No words yet"},
    {"dark", "en", "History", "Vocabulary", "2 entries", "No words yet"},
    {"light", "zh", "历史", "词汇表", "2 条记录", "暂无词语"},
    {"dark", "zh", "历史", "词汇表", "2 条记录", "暂无词语"},
};

std::string look_name(const Look& look) {
    return std::string(look.theme) + "-" + look.lang;
}

void show_look(AppDriver& app, const Look& look) {
    ASSERT_TRUE(run(app,
                    "localStorage.setItem('theme', arguments[0]);"
                    "localStorage.setItem('ui_lang', arguments[1]); location.reload(); return 1;",
                    json{look.theme, look.lang}));
    ASSERT_TRUE(app.wait_for_bridge());
    ASSERT_EQ(wait_for_value(app, "document.querySelectorAll('.nav-item').length", 3), 3);
    ASSERT_EQ(wait_for_value(app, "document.documentElement.classList.contains('dark')",
                             std::string(look.theme) == "dark"),
              std::string(look.theme) == "dark");
}

TEST(LivePages, HistoryAndVocabularyInEachThemeAndLanguage) {
    REQUIRE_SESSION();
    AppDriver app;
    write_history(app, {"Meeting notes: ship the release on Friday and tell the support team",
                        "会议记录：周五发布新版本，并通知客服团队"});
    write_settings(app, {"Kubernetes", "gRPC", "Quillon Pro", "语音识别"});
    start_on_main(app);

    for (const auto& look : kLooks) {
        SCOPED_TRACE(look_name(look));
        show_look(app, look);
        go_to(app, look.history);
        EXPECT_EQ(wait_for_value(app, kRowTexts + ".length", 2), 2);
        EXPECT_EQ(wait_for_value(app, "document.querySelector('.history-header span').textContent",
                                 look.count),
                  look.count);
        ASSERT_TRUE(app.screenshot(shot("history-" + look_name(look))));

        open_vocabulary(app, look.vocabulary);
        EXPECT_EQ(wait_for_value(app, kWordRows + ".length", 4), 4);
        ASSERT_TRUE(app.screenshot(shot("vocabulary-" + look_name(look))));
    }

    auto emptied = app.invoke("set_prompt_words", {{"words", json::array()}});
    ASSERT_TRUE(emptied) << emptied.message();
    ASSERT_TRUE(emptied->ok) << emptied->value;
    for (const auto& look : kLooks) {
        SCOPED_TRACE(look_name(look));
        show_look(app, look);
        open_vocabulary(app, look.vocabulary);
        EXPECT_EQ(wait_for_value(app,
                                 "document.querySelector('.vocab-empty .empty-title')"
                                 "?.textContent ?? null",
                                 look.empty_title),
                  look.empty_title);
        // The empty view fades in; the shot waits for its end.
        EXPECT_EQ(wait_for_value(
                      app, "getComputedStyle(document.querySelector('.vocab-empty')).opacity", "1"),
                  "1");
        ASSERT_TRUE(app.screenshot(shot("vocabulary-empty-" + look_name(look))));
    }
}

} // namespace
} // namespace quillon::testing
