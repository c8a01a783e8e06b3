// The retention, history and usage commands through the dispatcher, on files in a folder of
// the test.

#include "command_rig.h"
#include "config/fake_credential_store.h"
#include "config/history.h"
#include "config/settings.h"
#include "config/usage.h"

#include <chrono>
#include <gtest/gtest.h>

namespace quillon::testing {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::system_clock;
using std::chrono::hours;

// Runs the history, retention and usage commands through CommandRig's dispatcher against files in
// the rig's folder, with a FakeCredentialStore installed for the fixture. three_entries writes
// entries with ids 1 to 3 at fixed distances in the past. stored_ids reads the ids back from the
// file itself, so tests check what a command left on disk as well as what it answered. The cases
// cover which retention texts prune, that a failed settings save prunes nothing, the newest-first
// listing and its exact reply text, deleting known and unknown ids, clearing over any old content,
// and usage figures that leave usage.json untouched.
std::vector<std::uint64_t> ids_of(const Json& entries) {
    std::vector<std::uint64_t> ids;
    for (const auto& e : entries)
        ids.push_back(e.at("id").get<std::uint64_t>());
    return ids;
}

class RecordCommands : public ::testing::Test {
protected:
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    // Members are built in declaration order, so store exists before installed is given it, and
    // rig is built after both.
    FakeCredentialStore::Installed installed{store};
    CommandRig rig;

    std::filesystem::path history_file() const { return rig.file("history.json"); }
    // Entries 1, 2, 3 made 3 days, 2 hours and 1 minute ago.
    void three_entries() {
        auto now = Clock::now();
        history::append(history_file(), "three days ago", 4, now - hours(72));
        history::append(history_file(), "two hours ago", 2, now - hours(2));
        history::append(history_file(), "a minute ago", 1, now - std::chrono::minutes(1));
    }
    std::vector<std::uint64_t> stored_ids() const {
        std::vector<std::uint64_t> ids;
        for (const auto& e : HistoryFile::load(history_file()).entries)
            ids.push_back(e.id);
        return ids;
    }
};

TEST_F(RecordCommands, RetentionIsSavedThenPrunesByItsExactText) {
    struct Case {
        const char* retention;
        std::vector<std::uint64_t> left;
    };
    // Only the exact text "1d" prunes: it removes entry 1, made 72 hours ago, and keeps 2 and 3.
    // "7d" and "30d" keep all three because every entry is younger than that. "forever", "1D" and
    // the empty text prune nothing, yet each is still saved to settings as given.
    const Case cases[] = {
        {"1d", {2, 3}},         {"7d", {1, 2, 3}}, {"30d", {1, 2, 3}},
        {"forever", {1, 2, 3}}, {"1D", {1, 2, 3}}, {"", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh file, so ids restart at 1 and earlier pruning does not
        // carry over.
        std::filesystem::remove(history_file());
        three_entries();
        auto answer = rig.call("set_history_retention", {{"retention", c.retention}});
        EXPECT_TRUE(answer.ok) << c.retention << ": " << answer;
        EXPECT_EQ(stored_ids(), c.left) << c.retention;
        // The retention must be saved exactly as sent, including "1D" and the empty text.
        auto settings = AppSettings::load_from_file(rig.file("settings.json"));
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->history_retention, c.retention);
    }
}

TEST_F(RecordCommands, RetentionWhoseSaveFailsPrunesNothing) {
    // A folder where settings.json should be: the load falls back to the defaults and the save
    // cannot replace it.
    std::filesystem::create_directories(rig.file("settings.json") / "inside");
    // Saving the defaults to the same blocked path gives the expected error text, so the test does
    // not hard-code it. ASSERT_FALSE confirms that the folder really stops a save.
    auto expected = AppSettings::defaults().save_to_file(rig.file("settings.json"));
    ASSERT_FALSE(expected);
    three_entries();
    auto answer = rig.call("set_history_retention", {{"retention", "1d"}});
    EXPECT_FALSE(answer.ok);
    // The command answers with the save's own message, and the ids check shows it pruned nothing
    // after the failed save.
    EXPECT_EQ(answer.value, expected.message());
    EXPECT_EQ(stored_ids(), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(RecordCommands, HistoryIsListedNewestFirstWithItsFourKeys) {
    auto empty = rig.call("get_history");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, Json::array());

    three_entries();
    auto answer = rig.call("get_history");
    ASSERT_TRUE(answer.ok) << answer;
    EXPECT_EQ(ids_of(answer.value), (std::vector<std::uint64_t>{3, 2, 1}));
    const auto& newest = answer.value.at(0);
    // Exactly four keys: id, text, durationSecs and createdAt. createdAt is an unsigned integer
    // and durationSecs is the third argument given to append.
    EXPECT_EQ(newest.size(), 4u);
    EXPECT_EQ(newest.at("text"), "a minute ago");
    EXPECT_EQ(newest.at("durationSecs"), 1.0);
    EXPECT_TRUE(newest.at("createdAt").is_number_unsigned());

    // The reply text: each entry's keys in the record's order, durations in their float form,
    // texts with the JSON escapes (in ASCII).
    rig.write("history.json", history::to_file_text(HistoryFile{{
                                  {7, "first", 3.0, 1734000000},
                                  {2, "zwei \"ü\"\n\x01", 0.0, 18446744073709551615u},
                              }}));
    EXPECT_EQ(rig.call("get_history").text,
              R"([{"id":2,"text":"zwei \"\u00fc\"\n\u0001","durationSecs":0.0,)"
              R"("createdAt":18446744073709551615},)"
              R"({"id":7,"text":"first","durationSecs":3.0,"createdAt":1734000000}])");

    // A truncated file is answered as an empty list, not as an error.
    rig.write("history.json", "{\"entries\": [");
    auto broken = rig.call("get_history");
    ASSERT_TRUE(broken.ok);
    EXPECT_EQ(broken.value, Json::array());
}

TEST_F(RecordCommands, DeletingAnEntryAlwaysSucceeds) {
    three_entries();
    // A successful delete answers JSON null.
    EXPECT_EQ(rig.call("delete_history_entry", {{"id", 2}}).value, nullptr);
    EXPECT_EQ(stored_ids(), (std::vector<std::uint64_t>{1, 3}));
    // An id that does not exist still succeeds and leaves the stored ids as they were.
    auto unknown = rig.call("delete_history_entry", {{"id", 99}});
    EXPECT_TRUE(unknown.ok);
    EXPECT_EQ(stored_ids(), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(RecordCommands, ClearingWritesTheEmptyHistoryWithoutReading) {
    // The empty text stands for no file at all, and the other text is not JSON. Either way
    // clear_history must leave the serialised empty HistoryFile.
    for (const char* before : {"", "not json at all"}) {
        std::filesystem::remove(history_file());
        if (*before)
            rig.write("history.json", before);
        auto answer = rig.call("clear_history");
        EXPECT_TRUE(answer.ok) << answer;
        EXPECT_EQ(rig.read("history.json"), history::to_file_text(HistoryFile{}));
    }
}

TEST_F(RecordCommands, UsageAnswersTodaysFiguresAndLeavesTheFileAsItIs) {
    auto zero = rig.call("get_usage");
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.value.at("totalTranscriptions"), 0);
    // todayDay is compared against usage::day_number of the current time, the same function the
    // command's figures are built on.
    EXPECT_EQ(zero.value.at("todayDay"), usage::day_number(Clock::now()));

    // Both records are dated 24 hours back, so they count in the totals but not today. That gives
    // 2 transcriptions, 5 + 7 = 12 characters and 3 + 2 = 5 seconds.
    const auto yesterday = Clock::now() - hours(24);
    usage::record_to_file(rig.file("usage.json"), 5, 3, yesterday);
    usage::record_to_file(rig.file("usage.json"), 7, 2, yesterday);
    const std::string file_before = rig.read("usage.json");

    auto answer = rig.call("get_usage");
    ASSERT_TRUE(answer.ok) << answer;
    // The reply text holds the five keys in the file's order.
    const nlohmann::ordered_json expected = {{"totalTranscriptions", 2},
                                             {"todayTranscriptions", 0},
                                             {"todayDay", usage::day_number(Clock::now())},
                                             {"totalCharacters", 12},
                                             {"totalDurationSecs", 5}};
    EXPECT_EQ(answer.text, expected.dump());
    // The file's bytes stay identical and it still says 2 for todayTranscriptions, while the reply
    // said 0. The day-based figure is worked out for the answer only.
    EXPECT_EQ(rig.read("usage.json"), file_before);
    EXPECT_EQ(rig.read_json("usage.json").at("todayTranscriptions"), 2);

    // A record dated now makes today's count 1.
    usage::record_to_file(rig.file("usage.json"), 1, 1, Clock::now());
    EXPECT_EQ(rig.call("get_usage").value.at("todayTranscriptions"), 1);
}

} // namespace
} // namespace quillon::testing
