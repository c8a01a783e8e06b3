// What a user does on the pages of the real program: adds a word on the Vocabulary page,
// searches and deletes on the History page, and picks menu entries in the Settings dialog, each
// time checking the files the program keeps in its data directory. Screenshots of each page go
// to the test's output folder.

#include "page_test_support.h"

#include <chrono>
#include <ctime>
#include <fstream>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(PageFlows, VocabularyAddsATypedWordToTheSettings) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    go_to(app, "Vocabulary");
    ASSERT_EQ(
        wait_for_value(app, "document.querySelector('.vocab-input-card input') !== null", true),
        true);

    // The page may still be entering (and be mounted anew) when the first keystrokes come;
    // type again until the page holds the word, as a user would.
    bool enabled = false;
    for (int attempt = 0; attempt < 5 && !enabled; ++attempt) {
        ASSERT_TRUE(run(app,
                        "type(document.querySelector('.vocab-input-card input'), 'Quillon Pro');"
                        "return 1;"));
        enabled = wait_for_value(app, "document.querySelector('.vocab-add').disabled", false,
                                 json::array(), std::chrono::seconds(4)) == false;
    }
    ASSERT_TRUE(enabled) << "the add button stays disabled for a new word";
    ASSERT_TRUE(run(app, "document.querySelector('.vocab-add').click(); return 1;"));

    EXPECT_EQ(wait_for_value(app,
                             "Array.from(document.querySelectorAll('.vocab-row span'))"
                             ".map((e) => e.textContent)",
                             json{"Quillon Pro"}),
              json{"Quillon Pro"});
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.vocab-input-card input').value", ""),
              "");
    const auto settings = app.data_dir() / "settings.json";
    EXPECT_TRUE(eventually([&] {
        auto file = read_json(settings);
        return file.is_object() && file.value("prompt_words", json()) == json{"Quillon Pro"};
    })) << read_json(settings).dump();
    ASSERT_TRUE(app.screenshot(shot("vocabulary")));
}

TEST(PageFlows, HistoryListsSearchesAndDeletesEntries) {
    REQUIRE_SESSION();
    AppDriver app;
    // Recent times, so that the default retention keeps both; the later one was appended last.
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    std::filesystem::create_directories(app.data_dir());
    {
        std::ofstream out(app.data_dir() / "history.json");
        out << json{{"entries",
                     {{{"id", 1},
                       {"text", "first note about apples"},
                       {"durationSecs", 3.0},
                       {"createdAt", now - 120}},
                      {{"id", 2},
                       {"text", "second note about pears"},
                       {"durationSecs", 5.0},
                       {"createdAt", now - 60}}}}}
                   .dump(2);
    }
    start_on_main(app);
    go_to(app, "History");

    const std::string texts = "Array.from(document.querySelectorAll('.history-text'))"
                              ".map((e) => e.textContent)";
    const json both{"second note about pears", "first note about apples"};
    ASSERT_EQ(wait_for_value(app, texts, both), both) << "newest first";
    EXPECT_EQ(
        app.execute("return document.querySelector('.history-header span').textContent;").value(),
        "2 entries");
    ASSERT_TRUE(app.screenshot(shot("history")));

    ASSERT_TRUE(run(app, "type(document.querySelector('.search-row input'), 'apples'); return 1;"));
    EXPECT_EQ(wait_for_value(app, texts, json{"first note about apples"}),
              json{"first note about apples"});
    ASSERT_TRUE(app.screenshot(shot("history-search")));

    // Deleting from the narrowed list: the row goes from the page and the entry from the file.
    ASSERT_TRUE(run(app, "document.querySelector('.history-row .row-delete').click(); return 1;"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.no-results')?.textContent ?? null",
                             "No results for \"apples\""),
              "No results for \"apples\"");
    ASSERT_TRUE(run(app, "document.querySelector('.clear-search').click(); return 1;"));
    EXPECT_EQ(wait_for_value(app, texts, json{"second note about pears"}),
              json{"second note about pears"});
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.history-header span').textContent",
                             "1 entries"),
              "1 entries");

    const auto history = app.data_dir() / "history.json";
    EXPECT_TRUE(eventually([&] {
        auto file = read_json(history);
        return file.is_object() && file["entries"].size() == 1 &&
               file["entries"][0].value("id", 0) == 2;
    })) << read_json(history).dump();

    // Clear All asks nothing: the page shows its empty view and the file keeps no entry.
    ASSERT_TRUE(run(app, "byText('.history-header button', 'Clear All').click(); return 1;"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.empty-title')?.textContent ?? null",
                             "No transcriptions yet"),
              "No transcriptions yet");
    EXPECT_TRUE(eventually([&] {
        auto file = read_json(history);
        return file.is_object() && file["entries"].empty();
    })) << read_json(history).dump();
}

TEST(PageFlows, SettingsDialogMenusChangeRetentionAndEngine) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    ASSERT_TRUE(run(app, "document.querySelector('.account-gear').click(); return 1;"));
    ASSERT_EQ(wait_for_value(app, "document.querySelector('.settings-panel') !== null", true),
              true);

    const auto settings = app.data_dir() / "settings.json";
    auto setting_is = [&](const char* key, const char* value) {
        return eventually([&] {
            auto file = read_json(settings);
            return file.is_object() && file.value(key, json()) == value;
        });
    };

    choose(app, "Keep history for", "1 month");
    EXPECT_TRUE(setting_is("history_retention", "30d")) << read_json(settings).dump();
    choose(app, "Speech Recognition", "Pro");
    EXPECT_TRUE(setting_is("stt_engine", "elevenlabs")) << read_json(settings).dump();
    ASSERT_TRUE(app.screenshot(shot("settings")));

    choose(app, "Speech Recognition", "Standard");
    EXPECT_TRUE(setting_is("stt_engine", "doubao")) << read_json(settings).dump();
    EXPECT_TRUE(setting_is("history_retention", "30d")) << read_json(settings).dump();
}

} // namespace
} // namespace quillon::testing
