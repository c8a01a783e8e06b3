// The records in the real program, started inside the test session, with FIFOs where
// settings.json, history.json and usage.json should be: start-up must not wait on them, the
// pages are told, and nothing replaces them.

#include "fixtures/app_driver.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

TEST(RecordsProgram, FifosAtTheRecordPathsNeitherHangStartUpNorGetReplaced) {
    // The driver starts the real program and talks to it over the bridge, so without
    // QUILLON_TEST_SESSION the test is skipped rather than failed.
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
    AppDriver app;
    fs::create_directories(app.data_dir());
    const char* names[] = {"settings.json", "history.json", "usage.json"};
    // All three FIFOs must exist before the start, so the program meets them at its very first
    // reads of the records.
    for (const char* name : names)
        ASSERT_EQ(::mkfifo((app.data_dir() / name).c_str(), 0600), 0) << name;

    auto started = app.start();
    ASSERT_TRUE(started) << started.message();
    // Reaching this log line shows that start-up did not block opening a FIFO, which would wait
    // there for a writer.
    ASSERT_TRUE(app.wait_for_log("App setup complete")) << app.log_text();
    ASSERT_TRUE(app.wait_for_bridge());

    const fs::path settings = app.data_dir() / "settings.json";
    auto read = app.invoke("get_settings");
    ASSERT_TRUE(read) << read.message();
    // The settings read comes back as a failed page answer whose text names the path and what is
    // there.
    EXPECT_FALSE(read->ok) << read->value;
    EXPECT_EQ(read->value, "Could not read " + settings.string() +
                               ": it is a FIFO (named pipe), not a regular file");

    auto changed = app.invoke("set_post_process", {{"enabled", true}});
    ASSERT_TRUE(changed) << changed.message();
    // Writes to settings are refused in the same way, and the message says the FIFO stays in
    // place.
    EXPECT_FALSE(changed->ok) << changed->value;
    EXPECT_EQ(changed->value, "Could not write " + settings.string() +
                                  ": it is a FIFO (named pipe), not a regular file, so it is "
                                  "left as it is");

    // History and usage count as empty; their writes are dropped.
    auto history = app.invoke("get_history");
    ASSERT_TRUE(history) << history.message();
    // For history and usage a FIFO counts as an empty record, so these answers succeed with an
    // empty list and zero counts.
    EXPECT_TRUE(history->ok) << history->value;
    EXPECT_EQ(history->value, Json::array());
    auto usage = app.invoke("get_usage");
    ASSERT_TRUE(usage) << usage.message();
    ASSERT_TRUE(usage->ok) << usage->value;
    EXPECT_EQ(usage->value["totalTranscriptions"], 0);
    EXPECT_TRUE(app.invoke("clear_history").value_or(PageAnswer{}).ok);

    // After every call, each record path must still be the FIFO made above.
    for (const char* name : names)
        EXPECT_TRUE(fs::is_fifo(app.data_dir() / name)) << name << " was replaced";
    // The .bad- and .tmp- names are those the record writer uses for kept copies of unreadable
    // files and for pending writes; neither may appear beside the FIFOs.
    for (const auto& e : fs::directory_iterator(app.data_dir())) {
        auto file = e.path().filename().string();
        EXPECT_EQ(file.find(".bad-"), std::string::npos) << file;
        EXPECT_EQ(file.find(".tmp-"), std::string::npos) << file;
    }
}

} // namespace
} // namespace quillon::testing
