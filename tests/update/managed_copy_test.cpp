// A copy of the program that the user cannot replace (a folder or file they cannot write, or a
// file the system's package manager installed) is never touched by an update, and the update
// says where to update it instead, before it fetches anything.

#include "lib/update/update_services.h"
#include "shell/services.h"
#include "update_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Runs the check as a user who owns none of the files: a fresh process that leaves root for
// "nobody" when the tests run as root (root may write anywhere), else this user, for whom the
// modes below are as binding. Returns the check's message, or "" for success.
std::string check_as_other_user(const fs::path& program, const fs::path& lists) {
    if (geteuid() != 0) {
        auto checked = update::check_replaceable(program, "quillon", lists);
        return checked ? "" : checked.message();
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        auto checked = update::check_replaceable(program, "quillon", lists);
        const std::string message = checked ? "" : checked.message();
        (void)!write(pipe_fds[1], message.data(), message.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the check's process failed";
    return message;
}

TEST(CheckReplaceable, OnlyTheUsersOwnUnlistedCopyMayBeReplaced) {
    struct Case {
        const char* what;
        fs::perms folder;
        fs::perms file;
        const char* listed_in; // a package file list naming the program, or nullptr
        bool managed;
        bool present = true; // whether the program file is there
    };
    const auto all = fs::perms(0777);
    const auto read_only = fs::perms(0555);
    const std::vector<Case> cases = {
        {"a copy in a folder of the user's (a user install)", all, all, nullptr, false},
        {"a folder the user cannot write (/usr/bin)", read_only, all, nullptr, true},
        {"a file the user cannot write", all, read_only, nullptr, true},
        {"a file the package's list names", all, all, "quillon.list", true},
        {"a file another package's list names", all, all, "quillon-tools.list", false},
        {"no file yet, in a folder of the user's", all, all, nullptr, false, false},
        {"no file yet, in a folder the user cannot write", read_only, all, nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto base = make_temp_dir("quillon-managed");
        fs::permissions(base, fs::perms(0755));
        const auto folder = base / "bin";
        const auto lists = base / "lists";
        fs::create_directories(folder);
        fs::create_directories(lists);
        const auto program = folder / "quillon";
        write_program(program, "#!/bin/sh\n");
        std::ofstream(lists / "quillon.list") << "/usr/share/doc/quillon\n/usr/bin/quillon\n";
        if (c.listed_in)
            std::ofstream(lists / c.listed_in, std::ios::app) << program.string() << "\n";
        fs::permissions(program, c.file);
        if (!c.present)
            fs::remove(program);
        fs::permissions(folder, c.folder);

        const std::string message = check_as_other_user(program, lists);
        EXPECT_EQ(message, c.managed ? update::kManagedCopyMessage : "");

        fs::permissions(folder, all);
        fs::remove_all(base);
    }
}

// The Settings dialog's update checks, then downloads and installs: for a copy that the package
// manager owns both fail with the message, and nothing is fetched or changed.
TEST_F(UpdaterTest, ManagedCopyFailsBeforeFetchingAnything) {
    const std::string release = "new program";
    service.publish("0.3.0", release, key.sign(release));
    const auto lists = make_temp_dir("quillon-package-lists");
    std::ofstream(lists / "quillon.list") << program.string() << "\n";
    config.package_lists = lists;
    auto shell_updater = make_shell_updater(config);

    auto offer = shell_updater->check();
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.message(), update::kManagedCopyMessage);
    auto installed = shell_updater->download_and_install(nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(), update::kManagedCopyMessage);

    const update::Release offered{*app_config::SemanticVersion::parse("0.3.0"), std::nullopt,
                                  std::nullopt, service.file_url("0.3.0"), key.sign(release)};
    auto direct = updater().download_and_install(offered, nullptr);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.message(), update::kManagedCopyMessage);

    EXPECT_TRUE(service.https().requests().empty()) << "the updater fetched something";
    expect_untouched();
    fs::remove_all(lists);
}

} // namespace
} // namespace quillon::testing
