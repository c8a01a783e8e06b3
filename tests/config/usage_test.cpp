/*
 * Checks the usage record: its exact JSON layout on disk, and how recording a dictation adds to
 * the totals and restarts the per-day count when the UTC day number changes. It also checks that
 * malformed files load as all-zero stats and are kept beside the new file when overwritten, that
 * characters are counted as code points, that counters saturate, and that concurrent records from
 * many threads are all counted. The UsageRecord fixture gives each test a fresh folder, with
 * usage.json in it not yet created. Brace initialisers list total, today, today's day, characters
 * and duration seconds, the order the expected text in MissingCounters shows.
 */
#include "config/test_support.h"
#include "config/usage.h"
#include "fixtures/fake_app_handle.h"

#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono;

namespace {

system_clock::time_point at_unix(std::int64_t secs) {
    return system_clock::time_point(seconds(secs));
}

class UsageRecord : public ::testing::Test {
protected:
    fs::path dir = fresh_dir();
    fs::path path = dir / "usage.json";
};

} // namespace

TEST_F(UsageRecord, WritesTheExactLayout) {
    // The largest 64-bit character count checks that the whole unsigned range survives a write and
    // a reload.
    UsageStats s{42, 3, 20067, 18446744073709551615ull, 900};
    EXPECT_EQ(usage::to_file_text(s), fixture("usage_full.json"));
    write_bytes(path, fixture("usage_full.json"));
    EXPECT_EQ(UsageStats::load_from_file(path), s);
}

TEST_F(UsageRecord, FirstDictationCreatesTheFileThenDaysRollOverAtMidnightUtc) {
    // Start of day 20067 in Unix seconds: adding 86399 is still that day, while adding 86400 is
    // day 20068, where today's count restarts at 1 and the totals keep adding.
    const std::int64_t day = 20067 * 86400;
    fs::path deep = dir / "a" / "usage.json";
    EXPECT_EQ(UsageStats::load_from_file(deep), UsageStats{});

    usage::record_to_file(deep, 5, 3, at_unix(day + 10));
    EXPECT_EQ(UsageStats::load_from_file(deep), (UsageStats{1, 1, 20067, 5, 3}));

    usage::record_to_file(deep, 7, 2, at_unix(day + 86399));
    EXPECT_EQ(UsageStats::load_from_file(deep), (UsageStats{2, 2, 20067, 12, 5}));

    usage::record_to_file(deep, 1, 1, at_unix(day + 86400));
    EXPECT_EQ(UsageStats::load_from_file(deep), (UsageStats{3, 1, 20068, 13, 6}));
}

TEST_F(UsageRecord, DayNumbersCountWholeUtcDays) {
    struct Case {
        std::int64_t secs;
        std::uint64_t day;
    };
    // 1734000000 / 86400 = 20069.4, so the day is 20069; a time before the epoch is expected as
    // day 0, not a negative day.
    for (auto c :
         {Case{0, 0}, Case{86399, 0}, Case{86400, 1}, Case{1734000000, 20069}, Case{-5, 0}})
        EXPECT_EQ(usage::day_number(at_unix(c.secs)), c.day) << c.secs;
}

TEST_F(UsageRecord, MissingCountersReadAsZeroAndAreWrittenAtTheNextRecord) {
    write_bytes(path, R"({"totalTranscriptions": 9, "other": [1, 2]})");
    EXPECT_EQ(UsageStats::load_from_file(path), (UsageStats{9, 0, 0, 0, 0}));
    // Day 3 differs from the stored day 0, so today becomes 1 while the total goes from 9 to 10;
    // the unknown "other" key is not carried into the rewritten file.
    usage::record_to_file(path, 4, 2, at_unix(86400 * 3));
    EXPECT_EQ(read_bytes(path), "{\n  \"totalTranscriptions\": 10,\n  \"todayTranscriptions\": 1,\n"
                                "  \"todayDay\": 3,\n  \"totalCharacters\": 4,\n"
                                "  \"totalDurationSecs\": 2\n}");
}

TEST_F(UsageRecord, InvalidFilesReadAsAllZero) {
    const std::string cases[] = {
        fixture("usage_fractional_counter.json"),
        "",
        R"({"totalTranscriptions": -1})",
        R"({"totalTranscriptions": null})",
        R"({"totalTranscriptions": "1"})",
        R"({"todayTranscriptions": 4294967296})",
        R"({"totalCharacters": 18446744073709551616})",
        R"({"todayDay": 1e2})",
        R"({"todayDay": 1, "todayDay": 1})",
        R"([])",
        R"({} {})",
    };
    for (const auto& text : cases) {
        write_bytes(path, text);
        EXPECT_EQ(UsageStats::load_from_file(path), UsageStats{}) << text;
    }
    // 4294967295 is accepted while 4294967296 above is rejected, so the today counter is bounded
    // by the 32-bit range.
    write_bytes(path, R"({"todayTranscriptions": 4294967295})");
    EXPECT_EQ(UsageStats::load_from_file(path).todayTranscriptions, 4294967295u);
}

TEST_F(UsageRecord, CharactersAreCodePoints) {
    struct Case {
        const char* text;
        std::uint64_t count;
    };
    for (auto c : {Case{"héllo", 5}, Case{"he\u0301llo", 6}, Case{"e\u0301", 2}, Case{"中文", 2},
                   Case{"😀", 1}, Case{"", 0}})
        EXPECT_EQ(usage::character_count(c.text), c.count) << c.text;
}

TEST_F(UsageRecord, RecordingOverAnUnreadableFileKeepsItBeside) {
    write_bytes(path, fixture("usage_fractional_counter.json"));
    usage::record_to_file(path, 2, 1, at_unix(86400));
    // The unreadable file counts as zero, so the result is a first record on day 1, and its
    // original bytes go to exactly one usage.json.bad- copy.
    EXPECT_EQ(UsageStats::load_from_file(path), (UsageStats{1, 1, 1, 2, 1}));
    auto copies = files_starting_with(dir, "usage.json.bad-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(copies[0]), fixture("usage_fractional_counter.json"));
}

TEST_F(UsageRecord, CountersStopAtTheirLargestValue) {
    write_bytes(path, R"({"totalTranscriptions": 4294967295, "todayDay": 1,
        "todayTranscriptions": 4294967295, "totalCharacters": 18446744073709551615})");
    usage::record_to_file(path, 10, 1, at_unix(86400));
    auto s = UsageStats::load_from_file(path);
    EXPECT_EQ(s.totalTranscriptions, 4294967295u);
    EXPECT_EQ(s.todayTranscriptions, 4294967295u);
    EXPECT_EQ(s.totalCharacters, 18446744073709551615ull);
}

TEST_F(UsageRecord, ConcurrentRecordsAreAllCounted) {
    constexpr int kThreads = 8, kEach = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // No time is passed here; all 240 records of 2 characters must land, so no
            // read-modify-write may be lost between threads.
            for (int i = 0; i < kEach; ++i)
                usage::record_to_file(path, 2, 1);
        });
    for (auto& t : threads)
        t.join();
    auto s = UsageStats::load_from_file(path);
    EXPECT_EQ(s.totalTranscriptions, static_cast<std::uint32_t>(kThreads * kEach));
    EXPECT_EQ(s.totalCharacters, static_cast<std::uint64_t>(2 * kThreads * kEach));
}

TEST(UsagePath, UsesTheDataDirectoryOrTheCurrentOne) {
    FakeAppHandle with_dir(fs::path("/data/app"));
    FakeAppHandle without_dir;
    EXPECT_EQ(usage_path(&with_dir), fs::path("/data/app/usage.json"));
    EXPECT_EQ(usage_path(&without_dir), fs::path("./usage.json"));
}

TEST(UsageAsOf, AnotherDayShowsNoDictationsToday) {
    UsageStats stored{5, 3, 20067, 10, 9};
    EXPECT_EQ(usage::as_of(stored, at_unix(20067 * 86400 + 5)), stored);
    EXPECT_EQ(usage::as_of(stored, at_unix(20068 * 86400)), (UsageStats{5, 0, 20068, 10, 9}));
}
