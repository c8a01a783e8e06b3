/*
 * Tests the history record: HistoryFile's load and save, the history functions append,
 * delete_entry, prune, newest_first and retention_age_secs, and the text reader and writer under
 * them. Each HistoryRecord test saves to history.json in a fresh folder, then compares the bytes
 * with fixture files or with what to_file_text gives, and uses inode_of to tell whether a call
 * wrote the file again. A file that does not load counts as an empty history, and any change to
 * such a file first keeps its old bytes in a history.json.bad- copy beside it. New ids are the
 * largest present id plus one, and an append past the largest 64-bit id is refused with a warning
 * while the file stays as it was.
 */
#include "config/history.h"
#include "config/json_text.h"
#include "config/test_support.h"
#include "fixtures/fake_app_handle.h"
#include "log/logging.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono;

namespace {

// Turns a count of seconds since the Unix epoch into a time point, so that tests can hand append
// and prune a fixed clock instead of the real one.
system_clock::time_point at_unix(std::uint64_t secs) {
    return system_clock::time_point(seconds(secs));
}

// Lists the ids in file order, so a test checks both which entries remain and where they sit.
std::vector<std::uint64_t> ids(const HistoryFile& h) {
    std::vector<std::uint64_t> out;
    for (const auto& e : h.entries)
        out.push_back(e.id);
    return out;
}

// Builds a history with one entry per id, its text "t" followed by the id, duration 1 and one
// shared creation time; with_ids({1, 5}) gives entry 1 "t1" and entry 5 "t5", both created at
// 1000.
HistoryFile with_ids(std::initializer_list<std::uint64_t> list, std::uint64_t created = 1000) {
    HistoryFile h;
    for (auto id : list)
        h.entries.push_back({id, "t" + std::to_string(id), 1, created});
    return h;
}

// Each test gets its own empty folder, so files left by other tests never change what it reads.
class HistoryRecord : public ::testing::Test {
protected:
    fs::path dir = fresh_dir();
    fs::path path = dir / "history.json";
};

} // namespace

// Saving must give the fixture's bytes exactly, and loading those bytes must give back an equal
// HistoryFile; the second case carries quotes, a newline, non-ASCII text and a zero duration
// through that round trip.
TEST_F(HistoryRecord, WritesTheExactLayout) {
    HistoryFile two;
    two.entries = {{1, "héllo \"world\"\n中文", 0, 1734000000}, {7, "second", 12, 1734000042}};
    struct Case {
        const char* fixture;
        HistoryFile history;
    };
    for (const auto& c : {Case{"history_empty.json", {}}, Case{"history_two.json", two}}) {
        c.history.save(path);
        EXPECT_EQ(read_bytes(path), fixture(c.fixture)) << c.fixture;
        EXPECT_EQ(HistoryFile::load(path), c.history) << c.fixture;
    }
}

// Append makes the missing folders x and y, starts ids at 1 on an empty history, and writes the
// whole-number duration 3 as 3.0 so it reads back as a float.
TEST_F(HistoryRecord, FirstAppendCreatesFileAndFolderWithIdOne) {
    fs::path deep = dir / "x" / "y" / "history.json";
    EXPECT_TRUE(HistoryFile::load(deep).entries.empty());
    history::append(deep, "hello", 3, at_unix(1734000000));
    auto h = HistoryFile::load(deep);
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0], (HistoryEntry{1, "hello", 3, 1734000000}));
    EXPECT_NE(read_bytes(deep).find("\"durationSecs\": 3.0,"), std::string::npos);
}

// The new id is the largest present id plus one, not the last id plus one: for 1, 5, 3 it is 6,
// and the new entry still goes at the end of the list.
TEST_F(HistoryRecord, IdsFollowTheLargestPresentId) {
    with_ids({1, 5, 3}).save(path);
    history::append(path, "new", 1);
    EXPECT_EQ(ids(HistoryFile::load(path)), (std::vector<std::uint64_t>{1, 5, 3, 6}));

    // The largest id, once deleted, is given again.
    history::delete_entry(path, 6);
    history::append(path, "again", 1);
    EXPECT_EQ(ids(HistoryFile::load(path)), (std::vector<std::uint64_t>{1, 5, 3, 6}));
    // The reused id 6 now holds the text of the second append.
    EXPECT_EQ(HistoryFile::load(path).entries.back().text, "again");
}

// delete_entry saves even when nothing matches: on a missing file it writes the empty layout, and
// on an existing file it writes a new file with identical bytes.
TEST_F(HistoryRecord, DeleteAlwaysWritesTheFile) {
    history::delete_entry(path, 4);
    EXPECT_EQ(read_bytes(path), fixture("history_empty.json"));

    // Every entry with the id goes, duplicates included: deleting 2 from 1, 2, 2, 3 leaves 1, 3.
    with_ids({1, 2, 2, 3}).save(path);
    history::delete_entry(path, 2);
    EXPECT_EQ(ids(HistoryFile::load(path)), (std::vector<std::uint64_t>{1, 3}));

    std::string before = read_bytes(path);
    // A changed inode shows the file was replaced by a new one, which identical bytes alone could
    // not show.
    ino_t inode = inode_of(path);
    history::delete_entry(path, 99);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_NE(inode_of(path), inode) << "the file is written back";
}

// The cut-off is now minus the age, and only entries strictly older go: with now 1734000000 and a
// day of 86400, entry 1 is one second past the cut-off and is dropped, while entry 2, created
// exactly at it, stays with entry 3.
TEST_F(HistoryRecord, PruneDropsOnlyEntriesOlderThanTheCutOff) {
    const std::uint64_t now = 1734000000, day = 86400;
    HistoryFile h;
    h.entries = {{1, "old", 1, now - day - 1}, {2, "edge", 1, now - day}, {3, "new", 1, now}};
    h.save(path);
    history::prune(path, day, at_unix(now));
    EXPECT_EQ(ids(HistoryFile::load(path)), (std::vector<std::uint64_t>{2, 3}));

    // Nothing older than the cut-off: the file is not written (same inode, no new file).
    ino_t inode = inode_of(path);
    history::prune(path, day, at_unix(now));
    EXPECT_EQ(inode_of(path), inode);

    // An age larger than the clock keeps everything (cut-off 0).
    history::prune(path, now * 2, at_unix(now));
    // With unsigned values, now minus twice now would wrap to a huge cut-off; the unchanged inode
    // shows every entry kept and nothing written.
    EXPECT_EQ(inode_of(path), inode);
}

// An age of 0 means keep everything, so prune leaves even text that does not parse as it is and
// makes no bad copy, unlike the changes in the test below.
TEST_F(HistoryRecord, PruneWithAgeZeroLeavesEvenAnUnreadableFileAlone) {
    write_bytes(path, "not json");
    history::prune(path, 0);
    EXPECT_EQ(read_bytes(path), "not json");
    EXPECT_TRUE(files_starting_with(dir, "history.json.bad-").empty());
}

// Only the exact texts 1d, 7d and 30d give an age, each a number of days times 86400; anything
// else, upper case or empty text included, gives 0, which prune takes as keeping everything.
TEST_F(HistoryRecord, RetentionTextsMapToAges) {
    struct Case {
        const char* text;
        std::uint64_t age;
    };
    for (auto c : {Case{"1d", 86400}, Case{"7d", 604800}, Case{"30d", 2592000}, Case{"forever", 0},
                   Case{"1D", 0}, Case{"", 0}})
        EXPECT_EQ(history::retention_age_secs(c.text), c.age) << c.text;
}

// Each text is invalid in its own way, and load must give an empty history for each rather than
// fail: a missing or null field, a negative, fractional or too large id, a repeated key, an
// exponent in createdAt, an entry that is not an object, trailing text, and a byte that is not
// UTF-8.
TEST_F(HistoryRecord, InvalidFilesReadAsEmpty) {
    const std::string entry_tail = R"("text": "x", "durationSecs": 1.0, "createdAt": 5})";
    const std::string cases[] = {
        fixture("history_missing_duration.json"),
        "",
        "{}",
        R"({"entries": null})",
        R"({"entries": [{"id": 1, "text": "x", "durationSecs": null, "createdAt": 5}]})",
        R"({"entries": [{"id": -1, )" + entry_tail + "]}",
        R"({"entries": [{"id": 1.0, )" + entry_tail + "]}",
        R"({"entries": [{"id": 18446744073709551616, )" + entry_tail + "]}",
        R"({"entries": [{"id": 1, "id": 2, )" + entry_tail + "]}",
        R"({"entries": [{"id": 1, "text": null, "durationSecs": 1, "createdAt": 5}]})",
        R"({"entries": [{"id": 1, "text": "x", "durationSecs": 1, "createdAt": 1e3}]})",
        R"({"entries": [7]})",
        R"({"entries": []} [])",
        "{\"entries\": [{\"id\": 1, \"text\": \"\xc3\", \"durationSecs\": 1, \"createdAt\": 5}]}",
    };
    // Every case overwrites the same path, so each is read on its own.
    for (const auto& text : cases) {
        write_bytes(path, text);
        EXPECT_TRUE(HistoryFile::load(path).entries.empty()) << text;
    }
}

// Loading accepts keys in any order, unknown keys and an integer duration; the next save, here a
// delete that matches nothing, writes the fixed layout back with the unknown keys and the version
// dropped and 3 written as 3.0.
TEST_F(HistoryRecord, IntegerDurationsAndUnknownKeysAreNormalisedAtTheNextSave) {
    write_bytes(path, R"( {"entries": [{"createdAt": 5, "id": 1, "mood": {"a": [1]},
        "text": "x", "durationSecs": 3}], "version": 2} )");
    auto h = HistoryFile::load(path);
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0], (HistoryEntry{1, "x", 3.0, 5}));
    history::delete_entry(path, 42);
    EXPECT_EQ(read_bytes(path), "{\n  \"entries\": [\n    {\n      \"id\": 1,\n      \"text\": "
                                "\"x\",\n      \"durationSecs\": 3.0,\n      \"createdAt\": 5\n"
                                "    }\n  ]\n}");
}

// Append, delete and a whole save of a cleared history all keep the unreadable file's bytes in
// exactly one bad copy before writing the new file, so such a record is never silently lost.
TEST_F(HistoryRecord, ChangesToAnUnreadableFileKeepItsOldContentBeside) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"append", [&] { history::append(path, "new", 1); }},
        {"delete", [&] { history::delete_entry(path, 1); }},
        {"clear", [&] { HistoryFile{}.save(path); }},
    };
    for (const auto& c : cases) {
        // Copies from the previous case are removed first, so each case must make exactly one of
        // its own.
        for (const auto& old : files_starting_with(dir, "history.json.bad-"))
            fs::remove(old);
        write_bytes(path, fixture("history_missing_duration.json"));
        c.change();
        auto copies = files_starting_with(dir, "history.json.bad-");
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(read_bytes(copies[0]), fixture("history_missing_duration.json")) << c.name;
        // The file written afterwards is in the normal layout, whose text holds the entries key.
        EXPECT_NE(read_bytes(path).find("\"entries\""), std::string::npos) << c.name;
    }
}

// Eight threads append 30 entries each to one file; all 240 must survive with distinct ids and a
// largest id of 240, which means ids 1 to 240 with none lost to a racing read-modify-write.
TEST_F(HistoryRecord, ConcurrentAppendsKeepEveryEntryWithDistinctIds) {
    constexpr int kThreads = 8, kEach = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                history::append(path, "t" + std::to_string(t), 1);
        });
    // A reader running meanwhile never meets a half-written file.
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            // An empty read means no file yet; any other text must parse as a whole history,
            // showing the file is put in place in one step rather than written where a reader can
            // see it half done.
            std::string text = read_bytes(path);
            if (!text.empty()) {
                EXPECT_TRUE(history::from_file_text(text));
            }
        }
    });
    for (auto& t : threads)
        t.join();
    reader.join();
    auto h = HistoryFile::load(path);
    ASSERT_EQ(h.entries.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::uint64_t> distinct;
    for (const auto& e : h.entries)
        distinct.insert(e.id);
    EXPECT_EQ(distinct.size(), h.entries.size());
    EXPECT_EQ(*distinct.rbegin(), static_cast<std::uint64_t>(kThreads * kEach));
}

// newest_first gives the entries in reverse file order, and an empty list for a file that does not
// exist.
TEST_F(HistoryRecord, NewestFirstReversesTheFileOrder) {
    for (const char* text : {"one", "two", "three"})
        history::append(path, text, 1);
    std::vector<std::string> texts;
    for (const auto& e : history::newest_first(path))
        texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_TRUE(history::newest_first(dir / "none.json").empty());
}

// The history file lies in the app handle's data folder, or in the current folder when the handle
// has none.
TEST(HistoryPath, UsesTheDataDirectoryOrTheCurrentOne) {
    FakeAppHandle with_dir(fs::path("/data/app"));
    FakeAppHandle without_dir;
    EXPECT_EQ(history_path(&with_dir), fs::path("/data/app/history.json"));
    EXPECT_EQ(history_path(&without_dir), fs::path("./history.json"));
}

// from_file_text fails with a message naming the cause and, for syntax errors, a 1-based line and
// column; in the second case the repeated id starts with its quote at column 24, counting the
// opening brace as column 1. Each case's text need only contain the expected part of the message.
TEST(HistoryText, ReadingErrorsNameTheCauseAndPlace) {
    struct Case {
        std::string text;
        std::string message; // a part of the message
    };
    const Case cases[] = {
        {fixture("history_missing_duration.json"),
         "missing key `durationSecs` in the object at line 9"},
        {R"({"entries": [{"id": 1, "id": 2}]})", "duplicate key `id` at line 1 column 24"},
        {R"({"entries": [], "entries": []})", "duplicate key `entries` at line 1 column 17"},
        {R"({"entries": [1]})", "invalid type: a number, expected an object for a history entry"},
        {R"({"entries": {}})", "invalid type: an object, expected a list of entries for `entries`"},
        {R"({"entries": [{"id": 1,}]})", "expected a key in quotation marks at line 1 column 23"},
        {R"({"entries": [{"id": 1, "text": "x", "durationSecs": 1, "createdAt": 2}, ]})",
         "expected a value at line 1 column 73"},
        {R"({"entries": [] "x": 1})", "expected `,` or `}` at line 1 column 16"},
        {"{\"entries\": []}\n\n x", "trailing characters after the value at line 3 column 2"},
        {R"({"other": 1})", "missing key `entries`"},
        {R"([])", "invalid type: an array, expected an object with `entries`"},
        {R"({"entries": [{"id": 1, "text": "x", "durationSecs": "1", "createdAt": 2}]})",
         "invalid type: a string, expected a number for `durationSecs`"},
        {std::string(R"({"entries": )") + std::string(200, '['), "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        auto read = history::from_file_text(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.message().find(c.message), std::string::npos)
            << c.text << " gave: " << read.message();
    }
}

// Appending to a file in the written layout adds to its bytes instead of writing the record
// again; every input, in that layout or not, must give exactly what the whole rewrite gives.
TEST_F(HistoryRecord, AppendGivesTheSameBytesAsRewritingTheWholeRecord) {
    // The entries hold quotes, a tab, a backslash, control bytes, non-ASCII text and an emoji, an
    // empty text, a 19-digit id and time, a duration of 1e21 and a negative zero, values whose
    // written form is least plain.
    HistoryFile varied;
    varied.entries = {
        {9, "héllo \"world\"\n\t\\ 中文 😀 \x01\x1f", 0, 1734000000},
        {3, "", 12, 0},
        {1844674407370955161ull, "plain", 1e21, 1844674407370955161ull},
        {4, "after a gap", -0.0, 1734000042},
    };
    // What is left after retention dropped the oldest entries: ids with gaps, not from 1.
    HistoryFile pruned_source = with_ids({1, 2, 5, 6, 8});
    // Entries 6 and 8 are made newer than the rest, which keep time 1000, so prune with age 100 at
    // 900050 puts the cut-off at 899950 and drops ids 1, 2 and 5, leaving a written-layout file
    // whose ids neither start at 1 nor run without gaps.
    pruned_source.entries[3].createdAt = pruned_source.entries[4].createdAt = 900000;
    pruned_source.save(path);
    history::prune(path, 100, at_unix(900050));
    const std::string pruned = read_bytes(path);
    ASSERT_EQ(ids(HistoryFile::load(path)), (std::vector<std::uint64_t>{6, 8}));

    // The written layout of one entry, id 7, text t7, duration 1.0, created at 1000; most variants
    // below differ from it in a single way.
    const std::string one = history::to_file_text(with_ids({7}));
    // Replaces the first place where from occurs by to; the case text must contain from, or find
    // gives npos and replace throws.
    auto swapped = [&](std::string text, std::string_view from, std::string_view to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // written_layout says whether the text is exactly what to_file_text writes, the only kind of
    // file where append may add to the existing bytes instead of rewriting them whole.
    struct Case {
        const char* name;
        std::string text;
        bool written_layout;
    };
    const Case cases[] = {
        {"empty", history::to_file_text({}), true},
        {"one", one, true},
        {"escapes and unicode", history::to_file_text(varied), true},
        {"after pruning", pruned, true},
        {"escaped non-ASCII", swapped(history::to_file_text(varied), "é", "\\u00e9"), false},
        {"escaped slash", swapped(one, "\"t7\"", "\"t\\/7\""), false},
        {"integer duration", swapped(one, "1.0", "1"), false},
        {"exponent duration", swapped(one, "1.0", "1e0"), false},
        {"unknown key", swapped(one, "\"id\": 7", "\"id\": 7,\n      \"mood\": 1"), false},
        {"keys reordered",
         "{\n  \"entries\": [\n    {\n      \"text\": \"t7\",\n      \"id\": 7,\n"
         "      \"durationSecs\": 1.0,\n      \"createdAt\": 1000\n    }\n  ]\n}",
         false},
        {"compact", R"({"entries":[{"id":7,"text":"t7","durationSecs":1.0,"createdAt":1000}]})",
         false},
        {"trailing newline", one + "\n", false},
        {"tab indent", swapped(one, "    {", "\t{"), false},
        {"empty list spaced", "{\n  \"entries\": [ ]\n}", false},
        {"other top-level key", swapped(one, "\n  ]\n}", "\n  ],\n  \"v\": 1\n}"), false},
        {"entries twice", swapped(one, "\n  ]\n}", "\n  ],\n  \"entries\": []\n}"), false},
        {"missing key", swapped(one, ",\n      \"createdAt\": 1000", ""), false},
        {"id with a leading zero", swapped(one, "\"id\": 7", "\"id\": 07"), false},
        // The quick reading takes up to 19 digits and leaves longer numbers to the full one.
        {"twenty-digit id", swapped(one, "\"id\": 7", "\"id\": 18446744073709551614"), false},
        {"not UTF-8", swapped(one, "t7", "t\xc3"), false}, // refused before any reading
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The quick check is only asked about UTF-8 text, and it must find a largest id for the
        // written-layout cases and nothing for every other one.
        if (json::is_valid_utf8(c.text)) {
            EXPECT_EQ(history::written_layout_largest_id(c.text).has_value(), c.written_layout);
        }
        for (const auto& old : files_starting_with(dir, "history.json.bad-"))
            fs::remove(old);
        write_bytes(path, c.text);
        // A fixed time and a text with quotes, a newline and a non-ASCII character, so the
        // appended bytes depend on escaping as well.
        history::append(path, "new \"one\"\n✓", 5, at_unix(1734000100));

        // What the whole rewrite starts from: the file as loading reads it.
        auto parsed = json::is_valid_utf8(c.text) ? history::from_file_text(c.text)
                                                  : Result<HistoryFile>(fail("not UTF-8"));
        HistoryFile expected = parsed ? parsed.value() : HistoryFile{};
        std::uint64_t largest = 0;
        for (const auto& e : expected.entries)
            largest = std::max(largest, e.id);
        expected.entries.push_back({largest + 1, "new \"one\"\n✓", 5, 1734000100});
        EXPECT_EQ(read_bytes(path), history::to_file_text(expected));
        // An unreadable file is kept beside the new one, whichever way the append went.
        auto copies = files_starting_with(dir, "history.json.bad-");
        // A bad copy is made exactly when the old text did not load; a readable file in another
        // layout is rewritten without one.
        EXPECT_EQ(copies.size(), parsed ? 0u : 1u);
        if (!parsed && copies.size() == 1) {
            EXPECT_EQ(read_bytes(copies[0]), c.text);
        }
    }
}

// When the largest id present is already the 64-bit maximum, append writes nothing and makes no
// bad copy but logs a warning naming that id, the word highest and the file's path, whether the id
// is found in the written layout, first or last, or in another layout.
TEST_F(HistoryRecord, AnAppendPastTheLargestIdIsRefusedAndTheFileKept) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"written layout, the largest id last", history::to_file_text(with_ids({3, kMax}))},
        {"written layout, the largest id first", history::to_file_text(with_ids({kMax, 3}))},
        {"another layout",
         R"({"entries": [{"id": 18446744073709551615, "text": "x", "durationSecs": 1,)"
         R"( "createdAt": 5}]})"},
    };
    for (const auto& c : cases) {
        write_bytes(path, c.text);
        // Logging is captured only around the append, so the warning found must come from it.
        auto capture = logging::start_capture();
        history::append(path, "one too many", 1);
        logging::stop_capture(capture);
        EXPECT_EQ(read_bytes(path), c.text) << c.what;
        bool warned = false;
        for (const auto& r : capture->records())
            warned |= r.level == logging::Level::Warn &&
                      r.message.find("18446744073709551615") != std::string::npos &&
                      r.message.find("highest") != std::string::npos &&
                      r.message.find(path.string()) != std::string::npos;
        EXPECT_TRUE(warned) << c.what;
        EXPECT_TRUE(files_starting_with(dir, "history.json.bad-").empty()) << c.what;
    }

    // One below the limit, the last id there can be is still given.
    with_ids({kMax - 1}).save(path);
    history::append(path, "the last", 1);
    EXPECT_EQ(ids(HistoryFile::load(path)), (std::vector<std::uint64_t>{kMax - 1, kMax}));
}
