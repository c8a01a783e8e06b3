// The log file on a full disk: a record that does not fit is left out whole, and the records
// written once there is room again each start a line of their own.
//
// RLIMIT_FSIZE gives what a full disk gives (a short write, then EFBIG, with SIGXFSZ ignored)
// without a mount or privileges. The limit is set in a child process, so it never reaches the
// other tests of the program.

#include "log/logging.h"
#include "log/rotating_file_sink.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quillon::logging;

namespace {

constexpr const char* kTarget = "quillon_lib::test::full_disk";
// Every record of the test has the same length, so the test knows which ones fit.
const std::string kPayload(120, 'p');

std::string message(const char* phase, int n) {
    return fmt::format("{} {:04} {}", phase, n, kPayload);
}

std::size_t record_length() {
    return format_line(kTarget, Level::Info, message("full", 0), std::chrono::system_clock::now())
        .size();
}

std::vector<std::string> lines_of(const fs::path& path, bool& ends_with_newline) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    ends_with_newline = text.empty() || text.back() == '\n';
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    return lines;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// In a child, through the program's own log set-up: records until well past a file-size limit of
// `limit` bytes, then the limit lifted and more records. Exits 0 when it got that far.
[[noreturn]] void write_past_the_limit(const fs::path& dir, rlim_t limit, int full_records,
                                       int later_records, int standard_error) {
    std::signal(SIGXFSZ, SIG_IGN);
    if (::dup2(standard_error, STDERR_FILENO) < 0)
        ::_exit(6);
    // Standard output is a pipe or a terminal, which the limit does not touch; only the file
    // is looked at.
    std::FILE* null = std::fopen("/dev/null", "wb");
    if (!null || ::dup2(::fileno(null), STDOUT_FILENO) < 0)
        ::_exit(2);
    if (!init({dir, "quillon.log", Level::Info}))
        ::_exit(3);
    auto log = logger(kTarget);
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    rlimit lowered = original;
    lowered.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        ::_exit(4);
    for (int i = 0; i < full_records; ++i)
        log->info("{}", message("full", i));
    if (::setrlimit(RLIMIT_FSIZE, &original) != 0)
        ::_exit(5);
    for (int i = 0; i < later_records; ++i)
        log->info("{}", message("room", i));
    ::_exit(0);
}

} // namespace

TEST(LogFileOnAFullDisk, EveryLineIsAWholeRecord) {
    const std::size_t length = record_length();
    struct Case {
        const char* what;
        rlim_t limit;
    };
    const Case cases[] = {
        {"the limit cuts a record in two", 3 * length + length / 2},
        {"the limit falls between two records", 3 * length},
        {"the limit at a page boundary", 4096},
        {"no room for even the first record", length - 1},
    };
    const auto dir =
        fs::temp_directory_path() / ("quillon-log-full-disk-test-" + std::to_string(::getpid()));
    const std::regex record(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[)" +
                            std::string(kTarget) + R"(\]\[INFO\] (full|room) (\d{4}) p{120})");
    constexpr int kFullRecords = 60;
    constexpr int kLaterRecords = 5;
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path file = dir / "quillon.log";
        int standard_error[2];
        ASSERT_EQ(::pipe(standard_error), 0);
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            write_past_the_limit(dir, c.limit, kFullRecords, kLaterRecords, standard_error[1]);
        ::close(standard_error[1]);
        const std::string told = read_all(standard_error[0]);
        ::close(standard_error[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The user hears of it once, not once per record left out. (The files of the tests
        // before, which the logger still writes to, may tell of themselves too.)
        EXPECT_EQ(count_of(told, "Could not write the log file " + file.string()), 1u)
            << c.what << ": " << told;
        EXPECT_NE(told.find("File too large"), std::string::npos) << c.what << ": " << told;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;

        bool ends_with_newline = false;
        const auto lines = lines_of(file, ends_with_newline);
        EXPECT_TRUE(ends_with_newline) << c.what;
        // The records that fitted whole, in order, then every record written after room came
        // back; nothing of the ones in between.
        std::vector<std::string> expected;
        const int fitted = static_cast<int>(c.limit / length);
        for (int i = 0; i < fitted; ++i)
            expected.push_back("full " + fmt::format("{:04}", i));
        for (int i = 0; i < kLaterRecords; ++i)
            expected.push_back("room " + fmt::format("{:04}", i));
        std::vector<std::string> found;
        for (const auto& line : lines) {
            std::smatch parts;
            EXPECT_TRUE(std::regex_match(line, parts, record))
                << c.what << ": not a record: " << line;
            if (!parts.empty())
                found.push_back(parts[1].str() + " " + parts[2].str());
        }
        EXPECT_EQ(found, expected) << c.what;
    }
    fs::remove_all(dir);
}
