#include "config/record_file.h"
#include "config/test_support.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testing;

TEST(RecordFile, BadCopiesAreNamedAfterTheFileAndTheTime) {
    EXPECT_EQ(records::bad_copy_path("/d/history.json", 1734000000),
              fs::path("/d/history.json.bad-1734000000"));
}

TEST(RecordFile, ReadTellsMissingFromUnreadable) {
    fs::path dir = fresh_dir();
    auto missing = records::read_text(dir / "none.json");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    struct Case {
        const char* name;
        std::function<fs::path()> make;
        const char* message;
    };
    const Case cases[] = {
        {"a folder",
         [&] {
             fs::create_directories(dir / "folder.json");
             return dir / "folder.json";
         },
         "Could not read"},
        {"not UTF-8",
         [&] {
             write_bytes(dir / "latin1.json", "{\"a\": \"\xe9\"}");
             return dir / "latin1.json";
         },
         "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        fs::path p = c.make();
        auto read = records::read_text(p);
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.message().find(c.message), std::string::npos) << read.message();
        EXPECT_NE(read.message().find(p.string()), std::string::npos) << read.message();
    }
}

TEST(RecordFile, ReplaceKeepsPermissionsAndLeavesNoTemporaryFile) {
    fs::path dir = fresh_dir();
    fs::path p = dir / "usage.json";
    write_bytes(p, "old");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(records::replace(p, "new", records::FileState::Sound));
    EXPECT_EQ(read_bytes(p), "new");
    struct stat info {};
    ::stat(p.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(RecordFile, EveryUnsoundVersionIsKeptEvenWithinOneSecond) {
    fs::path dir = fresh_dir();
    fs::path p = dir / "history.json";
    for (const char* content : {"first bad", "second bad"}) {
        write_bytes(p, content);
        ASSERT_TRUE(records::replace(p, "{}", records::FileState::Unsound));
    }
    auto copies = files_starting_with(dir, "history.json.bad-");
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::string> contents{read_bytes(copies[0]), read_bytes(copies[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"first bad", "second bad"}));
}

TEST(RecordFile, AFailedWriteSaysWhyAndLeavesNoTemporaryFile) {
    fs::path dir = fresh_dir();
    // A folder standing where the file should be cannot be replaced, not even by root.
    fs::path p = dir / "settings.json";
    write_bytes(p / "inside", "kept");
    auto replaced = records::replace(p, "new", records::FileState::Sound);
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.message().find("Could not write " + p.string() + ": "), std::string::npos)
        << replaced.message();
    EXPECT_EQ(read_bytes(p / "inside"), "kept");
    EXPECT_TRUE(files_starting_with(dir, ".settings.json.tmp").empty());
}

TEST(RecordFile, AWriteRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
    fs::path dir = fresh_dir();
    fs::path p = dir / "history.json";
    // A process that has ended: its id names no process until the system hands it out again.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".history.json.tmp-" + dead + "-0", true},
        {".history.json.tmp-" + dead + "-17", true},
        // Running writers: this process and the one that started it.
        {".history.json.tmp-" + std::to_string(::getpid()) + "-99", false},
        {".history.json.tmp-" + std::to_string(::getppid()) + "-3", false},
        // Another record's, and names that are not a temporary file of this writer.
        {".usage.json.tmp-" + dead + "-0", false},
        {".history.json.tmp-" + dead, false},
        {".history.json.tmp-" + dead + "-1-2", false},
        {".history.json.tmp-x" + dead + "-1", false},
        {".history.json.tmp-0-1", false},
        {"history.json.tmp-" + dead + "-0", false},
    };
    for (const auto& c : cases)
        write_bytes(dir / c.name, "half a record");
    ASSERT_TRUE(records::replace(p, "{}", records::FileState::Missing));
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_EQ(read_bytes(p), "{}");
}
