/*
 * Tests records, the file layer under the settings, history and usage records: read_text,
 * bad_copy_path, check_replaceable and replace. replace writes through a temporary file named
 * after the record and this process, keeps the old mode, owner and group where it can, follows
 * symbolic links to the file they lead to, keeps an unsound old file in a .bad- copy, and clears
 * temporary files left by writers that have ended. Tests that change ids need root and skip
 * otherwise, and the one that gives up root does it in a forked child so the test process keeps
 * its own ids.
 */
#include "config/fake_credential_store.h"
#include "config/history.h"
#include "config/record_file.h"
#include "config/settings.h"
#include "config/test_support.h"
#include "config/usage.h"
#include "log/logging.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testing;

// The copy's name keeps the whole file name and adds .bad- and the seconds value it is given.
TEST(RecordFile, BadCopiesAreNamedAfterTheFileAndTheTime) {
    EXPECT_EQ(records::bad_copy_path("/d/history.json", 1734000000),
              fs::path("/d/history.json.bad-1734000000"));
}

// read_text tells three outcomes apart: a missing file is a success holding no text, while a
// folder or bytes that are not UTF-8 give an error whose message names the path.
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

// The 0640 mode survives, and afterwards the folder holds only the record, so no temporary file is
// left beside it.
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

namespace {

// A group, other than this process's, that it may give a file: any, as root; otherwise one of
// its supplementary groups, if it has one.
std::optional<gid_t> another_group() {
    // As root any group id may be given, so an arbitrary offset from the process's own group
    // serves.
    if (::geteuid() == 0)
        return ::getegid() + 4242;
    // Sized one past the system maximum so the list always fits; on failure getgroups returns -1
    // and the loop does nothing, and the process's own group is skipped when it appears.
    std::vector<gid_t> groups(static_cast<std::size_t>(::sysconf(_SC_NGROUPS_MAX)) + 1);
    int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[i] != ::getegid())
            return groups[i];
    return std::nullopt;
}

} // namespace

// For each id case the record is replaced both directly and through a link from another folder,
// and the target must keep its group, owner and mode, special bits included, with no temporary
// file left in its folder.
TEST(RecordFile, ReplaceKeepsTheGroupAndTheOwner) {
    const auto group = another_group();
    if (!group)
        GTEST_SKIP() << "the process belongs to no group but its own";
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
    };
    std::vector<Case> cases{{"a group other than the process's", ::geteuid(), *group}};
    if (root)
        cases.push_back({"another owner as well", ::geteuid() + 4242, *group});
    const fs::path dir = fresh_dir();
    for (const auto& c : cases) {
        for (bool through_link : {false, true}) {
            const std::string what = std::string(c.what) + (through_link ? ", through a link" : "");
            // Each round starts from an empty folder, so links and files from the previous round
            // do not carry over.
            fs::remove_all(dir);
            fs::create_directories(dir / "dotfiles");
            const fs::path target = dir / "dotfiles" / "history.json";
            const fs::path path = through_link ? dir / "history.json" : target;
            if (through_link)
                fs::create_symlink(target, path);
            write_bytes(target, "old");
            ::chmod(target.c_str(), 0640);
            // When chown is refused the ids cannot be set up, so the test skips rather than fails.
            if (::chown(target.c_str(), c.owner, c.group) != 0)
                GTEST_SKIP() << what << ": the system refuses the ids: " << std::strerror(errno);

            ASSERT_TRUE(records::replace(path, "new", records::FileState::Sound)) << what;
            EXPECT_EQ(read_bytes(target), "new") << what;
            struct stat info {};
            ASSERT_EQ(::stat(target.c_str(), &info), 0) << what;
            EXPECT_EQ(info.st_gid, c.group) << what;
            EXPECT_EQ(info.st_uid, c.owner) << what;
            EXPECT_EQ(info.st_mode & 07777, 0640u) << what;
            EXPECT_TRUE(files_starting_with(dir / "dotfiles", ".history.json.tmp").empty()) << what;
        }
    }
    // Without root only the group case ran, so the test reports itself skipped to show the owner
    // case was not checked.
    if (!root)
        GTEST_SKIP() << "the owner case needs root; the group case ran";
}

// When the writer may not give the new file the old owner or group, replace still succeeds and
// only logs a warning that the file is now in another group.
TEST(RecordFile, AnOwnerOrGroupThatMayNotBeKeptIsNoError) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a file that another user may write but not own";
    // Another user saves a record that root's group owns, in a folder open to all: neither the
    // owner nor the group can be kept, and the save succeeds all the same.
    const fs::path dir = fresh_dir();
    ::chmod(dir.c_str(), 0777);
    const fs::path p = dir / "usage.json";
    write_bytes(p, "old");
    ::chmod(p.c_str(), 0666);
    constexpr uid_t kOther = 4343;
    if (::chown(p.c_str(), 0, 4242) != 0)
        GTEST_SKIP() << "the system refuses the ids: " << std::strerror(errno);
    // Buffered output is flushed before fork so that it is not written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child gives up root for good: supplementary groups first, then group ids, then user ids,
    // because after setresuid it could no longer change its groups; each exit code names the step
    // that failed.
    if (child == 0) {
        auto log = logging::start_capture();
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0)
            ::_exit(2);
        if (!records::replace(p, "new", records::FileState::Sound))
            ::_exit(3);
        // Exit 0 only when a warning names the path and the group change.
        for (const auto& r : log->records())
            if (r.level == logging::Level::Warn &&
                r.message.find(p.string() + " is now in group id") != std::string::npos)
                ::_exit(0);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop root, 3: the save failed, 4: no WARN";
    EXPECT_EQ(read_bytes(p), "new");
    struct stat info {};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    // The file is now owned by the other user, which shows it is a new file and not the old one
    // written in place, and its 0666 mode is kept.
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

// Two unsound files replaced within the same second still get bad copies with different names, so
// the second does not overwrite the first.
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

// A folder standing at the record's path makes the write fail; the message starts with Could not
// write and the path, the folder's content stays, and no temporary file is left.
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

// Temporary names take the form dot, record name, .tmp-, process id, dash, counter; replace
// removes those of this record whose process id names no running process, and keeps those of
// running writers, those of other records and every name not exactly in that form.
TEST(RecordFile, AWriteRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
    fs::path dir = fresh_dir();
    fs::path p = dir / "history.json";
    // A process that has ended: its id names no process until the system hands it out again.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    // Reaping the child frees its id, which then names no process until the system gives it out
    // again.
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
    // Missing as the state, since the record did not exist before this write, so nothing needs a
    // bad copy.
    ASSERT_TRUE(records::replace(p, "{}", records::FileState::Missing));
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_EQ(read_bytes(p), "{}");
}

namespace {

// A process id that names no running process: a child that has ended and been reaped.
pid_t ended_process() {
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    return ended;
}

// Only the link itself is left in the link's folder.
void expect_only_the_link(const fs::path& link, const std::string& link_text,
                          const std::string& what) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << what << ": the link was replaced";
    EXPECT_EQ(fs::read_symlink(link).string(), link_text) << what;
    // Every entry in the link's folder must be the link itself, so no temporary file or bad copy
    // was made there.
    for (const auto& e : fs::directory_iterator(link.parent_path()))
        EXPECT_EQ(e.path(), link) << what << ": left " << e.path();
}

} // namespace

// For each kind of link, replace writes the file at the end of the chain and leaves every link as
// a link, clears abandoned temporary files in the target's folder, keeps the target's mode, and
// puts any bad copy beside the target under the target's own name.
TEST(RecordFile, AWriteGoesThroughSymbolicLinksToTheFileTheyLeadTo) {
    // The records in "app", the files they stand for in "dotfiles" (as a dotfile manager keeps
    // them).
    struct Case {
        const char* what;
        std::string link_text;   // what the link holds
        const char* target;      // the file at the end, inside "dotfiles"
        const char* second_link; // a link inside "dotfiles" to the target, or null
        bool target_exists;
    };
    const fs::path dir = fresh_dir();
    const Case cases[] = {
        {"absolute link", (dir / "dotfiles" / "history.json").string(), "history.json", nullptr,
         true},
        {"relative link", "../dotfiles/quillon-history.json", "quillon-history.json", nullptr,
         true},
        {"chain of links", "../dotfiles/middle.json", "end.json", "middle.json", true},
        {"dangling link", "../dotfiles/history.json", "history.json", nullptr, false},
    };
    // One ended process id serves for every case's abandoned temporary file.
    const pid_t dead = ended_process();
    for (auto state : {records::FileState::Sound, records::FileState::Unsound}) {
        for (const auto& c : cases) {
            const std::string what =
                std::string(c.what) + (state == records::FileState::Unsound ? ", unsound" : "");
            fs::remove_all(dir);
            fs::create_directories(dir / "app");
            fs::create_directories(dir / "dotfiles");
            const fs::path link = dir / "app" / "history.json";
            const fs::path target = dir / "dotfiles" / c.target;
            fs::create_symlink(c.link_text, link);
            if (c.second_link)
                fs::create_symlink(c.target, dir / "dotfiles" / c.second_link);
            if (c.target_exists) {
                write_bytes(target, "old");
                ::chmod(target.c_str(), 0640);
            }
            // Named after the target, not the link, because the temporary files belong to the
            // target's folder.
            const std::string abandoned =
                "." + std::string(c.target) + ".tmp-" + std::to_string(dead) + "-0";
            write_bytes(dir / "dotfiles" / abandoned, "half a record");

            auto replaced = records::replace(link, "new", state);
            ASSERT_TRUE(replaced) << what << ": " << replaced.message();
            EXPECT_EQ(read_bytes(target), "new") << what;
            EXPECT_EQ(read_bytes(link), "new") << what;
            expect_only_the_link(link, c.link_text, what);
            if (c.second_link) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dotfiles" / c.second_link)))
                    << what;
            }
            EXPECT_FALSE(fs::exists(dir / "dotfiles" / abandoned)) << what;
            EXPECT_TRUE(files_starting_with(dir / "dotfiles", "." + std::string(c.target) + ".tmp-")
                            .empty())
                << what;
            struct stat info {};
            ::stat(target.c_str(), &info);
            if (c.target_exists) {
                EXPECT_EQ(info.st_mode & 0777, 0640u) << what;
            }
            // An unsound file is kept beside itself, under its own name.
            auto copies = files_starting_with(dir / "dotfiles", std::string(c.target) + ".bad-");
            // A bad copy exists only for an unsound file that existed; a dangling link leaves
            // nothing to keep.
            if (state == records::FileState::Unsound && c.target_exists) {
                ASSERT_EQ(copies.size(), 1u) << what;
                EXPECT_EQ(read_bytes(copies[0]), "old") << what;
            } else {
                EXPECT_TRUE(copies.empty()) << what;
            }
        }
    }
}

// check_replaceable refuses a link loop, a dangling link into a missing folder and a link to a
// folder, each with a message naming the link; replace gives that same message in both states,
// writes nothing, changes no link, makes no temporary file or bad copy, and creates no folder.
TEST(RecordFile, ALinkThatLeadsNowhereWritableIsLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const fs::path& link)> make;
        std::string message; // after "Could not write <link>"
    };
    const fs::path dir = fresh_dir();
    const Case cases[] = {
        {"a loop",
         [](const fs::path& d, const fs::path& link) {
             fs::create_symlink("other.json", link);
             fs::create_symlink("settings.json", d / "other.json");
         },
         ": its symbolic links form a loop or a chain too long to follow, so it is left as it is"},
        {"a dangling link into a missing folder",
         [](const fs::path& d, const fs::path& link) {
             fs::create_symlink(d / "gone" / "settings.json", link);
         },
         " (a link to " + (dir / "gone" / "settings.json").string() +
             "): the folder of the link's target does not exist, so the link is left as it is"},
        {"a link to a folder",
         [](const fs::path& d, const fs::path& link) {
             fs::create_directories(d / "folder");
             fs::create_symlink("folder", link);
         },
         ": it is a folder, not a regular file, so it is left as it is"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path link = dir / "settings.json";
        c.make(dir, link);
        const std::string link_text = fs::read_symlink(link).string();
        auto checked = records::check_replaceable(link);
        ASSERT_FALSE(checked) << c.what;
        EXPECT_EQ(checked.message(), "Could not write " + link.string() + c.message) << c.what;
        for (auto state : {records::FileState::Sound, records::FileState::Unsound}) {
            auto replaced = records::replace(link, "new", state);
            ASSERT_FALSE(replaced) << c.what;
            EXPECT_EQ(replaced.message(), checked.message()) << c.what;
            EXPECT_EQ(fs::read_symlink(link).string(), link_text) << c.what;
            EXPECT_TRUE(files_starting_with(dir, ".settings.json.tmp").empty()) << c.what;
            EXPECT_TRUE(files_starting_with(dir, "settings.json.bad-").empty()) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir / "gone")) << c.what << ": no folder is made for a link";
    }
}

// Each record saves twice through a link, and the result must read the same through link and
// target while the link stays a link to the same target. A fake credential store is installed for
// the whole test and the previous one put back when it ends.
TEST(RecordFile, EveryRecordIsSavedThroughItsLink) {
    auto store = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed(store);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> save_twice;
        std::function<bool(const fs::path&)> saved;
    };
    const Case cases[] = {
        {"settings.json",
         [](const fs::path& p) {
             ASSERT_TRUE(settings::update(p, [](AppSettings& s) { s.post_process = true; }));
             ASSERT_TRUE(settings::update(p, [](AppSettings& s) { s.stt_engine = "elevenlabs"; }));
         },
         [](const fs::path& p) {
             auto loaded = AppSettings::load_from_file(p);
             return loaded && loaded->post_process && loaded->stt_engine == "elevenlabs";
         }},
        // The second append adds to the file's own bytes, the first writes it whole.
        {"history.json",
         [](const fs::path& p) {
             history::append(p, "one", 1);
             history::append(p, "two", 2);
         },
         [](const fs::path& p) { return HistoryFile::load(p).entries.size() == 2; }},
        {"usage.json",
         [](const fs::path& p) {
             usage::record_to_file(p, 3, 1);
             usage::record_to_file(p, 4, 1);
         },
         [](const fs::path& p) { return UsageStats::load_from_file(p).totalCharacters == 7; }},
    };
    const fs::path dir = fresh_dir();
    for (const auto& c : cases) {
        const fs::path link = dir / "app" / c.name;
        const fs::path target = dir / "dotfiles" / c.name;
        // The target starts as an empty file, so each record's first save finds no readable
        // content there.
        write_bytes(target, "");
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
        c.save_twice(link);
        EXPECT_TRUE(c.saved(link)) << c.name;
        EXPECT_TRUE(c.saved(target)) << c.name;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.name << " replaced its link";
        EXPECT_EQ(fs::read_symlink(link), target) << c.name;
    }
}
