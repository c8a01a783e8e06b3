#include "log/logging.h"
#include "log/rotating_file_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace quillon::logging;

namespace {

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
    for (auto [level, name] : {Case{Level::Error, "ERROR"}, Case{Level::Warn, "WARN"},
                               Case{Level::Debug, "DEBUG"}}) {
        EXPECT_EQ(format_line("a::b", level, "m", when),
                  std::string("[2025-01-31][08:05:09][a::b][") + name + "] m\n");
    }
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
        for (int i = 0; i < 200; ++i) {
            log.info("{}", payload);
            EXPECT_LE(fs::file_size(file), kMaxLogFileBytes);
        }
        EXPECT_LT(fs::file_size(file), kMaxLogFileBytes);
    }
    // Just under the limit at open: kept, then emptied by the record that would cross it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(kMaxLogFileBytes - 1, 'y');
    {
        auto sink = RotatingFileSink::open(file, kMaxLogFileBytes);
        ASSERT_TRUE(sink);
        EXPECT_EQ(fs::file_size(file), kMaxLogFileBytes - 1);
        spdlog::logger log("t", sink.value());
        log.info("z");
        auto text = read_file(file);
        EXPECT_EQ(text.find('y'), std::string::npos);
        EXPECT_NE(text.find("z"), std::string::npos);
    }
}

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
