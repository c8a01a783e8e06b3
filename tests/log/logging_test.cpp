/*
 * Tests the log line format and the log file. format_line builds one bracketed UTC line with the
 * target and an upper-case level, and escapes control characters so that a record never spans
 * lines. init sets up a file and standard output as destinations. RotatingFileSink empties its
 * file rather than let it pass a byte limit. start_capture and stop_capture collect records in
 * memory.
 */
#include "log/logging.h"
#include "log/rotating_file_sink.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quillon::logging;

namespace {

// Each test gets its own directory under one per process, emptied first so that files from an
// earlier run cannot change the sizes measured.
fs::path fresh_dir(const char* name) {
    auto dir = fs::temp_directory_path() / ("quillon-log-test-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the process writes to standard output while `work` runs.
std::string standard_output_of(const fs::path& dir, const std::function<void()>& work) {
    auto file = dir / "stdout.txt";
    // Standard output is flushed before descriptor 1 is pointed at the file and again after the
    // work, so buffered output lands on the right side of each switch. The saved duplicate
    // restores the original descriptor afterwards.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    FILE* target = std::fopen(file.c_str(), "wb");
    ::dup2(::fileno(target), STDOUT_FILENO);
    work();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(target);
    return read_file(file);
}

// Counts lines that contain the marker, each line at most once.
std::size_t count_lines(const std::string& text, const std::string& marker) {
    std::size_t count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(marker) != std::string::npos)
            ++count;
    return count;
}

} // namespace

TEST(LogLine, FormatIsBracketedUtcWithCapitalLevels) {
    using namespace std::chrono;
    auto when = sys_days{year{2025} / January / 31} + hours{8} + minutes{5} + seconds{9};
    EXPECT_EQ(format_line("quillon_lib", Level::Info, "Quillon starting...", when),
              "[2025-01-31][08:05:09][quillon_lib][INFO] Quillon starting...\n");
    struct Case {
        Level level;
        const char* name;
    };
    for (auto [level, name] :
         {Case{Level::Error, "ERROR"}, Case{Level::Warn, "WARN"}, Case{Level::Debug, "DEBUG"}}) {
        EXPECT_EQ(format_line("a::b", level, "m", when),
                  std::string("[2025-01-31][08:05:09][a::b][") + name + "] m\n");
    }
}

TEST(LogLine, ControlCharactersOfTheMessageAreEscaped) {
    using namespace std::chrono;
    auto when = sys_days{year{2025} / January / 31};
    struct Case {
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"a\nb\r\x1b", "a\\nb\\r\\u001b"},
        {"x\n[2000-01-01][00:00:00][quillon_lib][INFO] forged",
         "x\\n[2000-01-01][00:00:00][quillon_lib][INFO] forged"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0del\x7f", 8), "nul\\u0000del\\u007f"},
        {"csi\xc2\x9b"
         "2J next\xc2\xa0space",
         "csi\\u009b2J next\xc2\xa0space"},
        {"\u4e2d\u6587 and \\n stay", "\u4e2d\u6587 and \\n stay"},
        {"trailing\xc2", "trailing\xc2"},
    };
    for (const auto& c : cases) {
        auto line = format_line("t", Level::Info, c.message, when);
        EXPECT_EQ(line, "[2025-01-31][00:00:00][t][INFO] " + c.written + "\n") << c.written;
        // The only line feed is the terminating one.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.written;
    }
}

TEST(LogFile, ARecordIsOneLineInTheFileAndOnStandardOutput) {
    auto dir = fresh_dir("one-line");
    ASSERT_TRUE(init({dir, "quillon.log", Level::Info}));
    auto out = standard_output_of(
        dir, [] { logger("quillon_lib::core::app")->info("Transcription: {}", "a\nb\r\x1b"); });
    // The expected text leaves out the timestamp, so it is searched for rather than compared
    // whole.
    const std::string expected = "[quillon_lib::core::app][INFO] Transcription: a\\nb\\r\\u001b\n";
    for (const auto& [where, text] :
         {std::pair{"file", read_file(dir / "quillon.log")}, std::pair{"stdout", out}}) {
        EXPECT_EQ(count_lines(text, "Transcription: "), 1u) << where << ": " << text;
        EXPECT_NE(text.find(expected), std::string::npos) << where << ": " << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << where;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << where;
    }
}

TEST(LogFile, TheLimitCountsTheLineAsWritten) {
    auto dir = fresh_dir("escaped-limit");
    ASSERT_TRUE(init({dir, "quillon.log", Level::Info}));
    auto file = dir / "quillon.log";
    // The size before the record is taken so that the difference measures this record's line
    // alone.
    auto start = fs::file_size(file);
    // 13,000 line feeds: as raw bytes two such records would fit in the file, written as
    // 26,000 bytes of escapes only one does.
    const std::string feeds(13'000, '\n');
    auto log = logger("quillon_lib::test::limit");
    log->info("{}", feeds);
    auto line = fs::file_size(file) - start;
    EXPECT_GT(line, 26'000u);
    log->info("{}", feeds);
    // A size equal to the first line's means the file was emptied and now holds only the second
    // record, because the limit is checked against the escaped length.
    EXPECT_EQ(fs::file_size(file), line) << "the second record starts the file anew";
    EXPECT_LE(fs::file_size(file), kMaxLogFileBytes);
}

TEST(LogFile, RecordsGoToTheFileAndDebugIsDropped) {
    auto dir = fresh_dir("basic");
    ASSERT_TRUE(init({dir, "quillon.log", Level::Info}));
    auto log = logger("quillon_lib::test");
    log->info("hello {}", 1);
    log->debug("not written");
    log->warn("careful");
    auto text = read_file(dir / "quillon.log");
    EXPECT_NE(text.find("[quillon_lib::test][INFO] hello 1\n"), std::string::npos);
    EXPECT_NE(text.find("[quillon_lib::test][WARN] careful\n"), std::string::npos);
    EXPECT_EQ(text.find("not written"), std::string::npos);
}

TEST(LogFile, NeverGrowsPastTheLimit) {
    auto dir = fresh_dir("limit");
    auto file = dir / "q.log";
    // A file at the limit when it is opened is begun anew before the first record.
    std::ofstream(file, std::ios::binary) << std::string(kMaxLogFileBytes, 'x');
    {
        auto sink = RotatingFileSink::open(file, kMaxLogFileBytes);
        ASSERT_TRUE(sink);
        spdlog::logger log("t", sink.value());
        log.info("first");
        auto text = read_file(file);
        EXPECT_EQ(text.find('x'), std::string::npos);
        EXPECT_NE(text.find("first"), std::string::npos);

        // Fill close to the limit; the record that would cross it empties the file first.
        std::string payload(900, 'a');
        // Every write is checked, so a record that crossed the limit by being appended instead of
        // emptying the file would show at once.
        for (int i = 0; i < 200; ++i) {
            log.info("{}", payload);
            EXPECT_LE(fs::file_size(file), kMaxLogFileBytes);
        }
        EXPECT_LT(fs::file_size(file), kMaxLogFileBytes);
    }
    // Just under the limit at open: kept, then emptied by the record that would cross it.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << std::string(kMaxLogFileBytes - 1, 'y');
    {
        auto sink = RotatingFileSink::open(file, kMaxLogFileBytes);
        ASSERT_TRUE(sink);
        // Opening does not truncate a file that is below the limit.
        EXPECT_EQ(fs::file_size(file), kMaxLogFileBytes - 1);
        spdlog::logger log("t", sink.value());
        log.info("z");
        auto text = read_file(file);
        EXPECT_EQ(text.find('y'), std::string::npos);
        EXPECT_NE(text.find("z"), std::string::npos);
    }
}

// A single record larger than the limit is written whole rather than cut or dropped. The next
// record empties the file first, which leaves a size under 100.
TEST(LogFile, ARecordLongerThanTheLimitIsStillWritten) {
    auto dir = fresh_dir("long");
    auto file = dir / "q.log";
    auto sink = RotatingFileSink::open(file, 100);
    ASSERT_TRUE(sink);
    spdlog::logger log("t", sink.value());
    log.info("{}", std::string(300, 'b'));
    EXPECT_GT(fs::file_size(file), 300u);
    log.info("next");
    EXPECT_LT(fs::file_size(file), 100u);
}

// Only records logged between start_capture and stop_capture are kept, from any target, and they
// stay readable after the capture stops.
TEST(LogCapture, SeesRecordsOfEveryTarget) {
    auto capture = start_capture();
    logger("quillon_lib::core::app")->info("one");
    logger("quillon_lib::audio::recorder")->error("two");
    stop_capture(capture);
    logger("quillon_lib::core::app")->info("three");
    auto records = capture->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].target, "quillon_lib::core::app");
    EXPECT_EQ(records[1].level, Level::Error);
    EXPECT_FALSE(capture->contains("three"));
}
