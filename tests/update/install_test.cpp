/*
 * Tests that install and restart the program, and the failures of those two steps. The two restart
 * tests use run_program to start the update driver as a child process and judge the result by the
 * driver's exit code. The driver checks, downloads and installs from the fixture's service, then
 * execs the installed file. Here that file is the restart probe, which writes a line into the
 * marker file. The last two tests call replace_program and exec_program directly with paths that
 * cannot work.
 */
#include "update_test_support.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quillon::testing {
namespace {

// Starts args[0] by its path with posix_spawn (no PATH search) and waits for it. Returns its exit
// status, or -1 if it could not be started or ended without exiting, for example by a signal.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The copy is needed because posix_spawn takes non-const char* arguments, and data() on a
    // const string gives only const char*.
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A real program of ours is published, installed over the old one and started in place of
// the process that installed it.
TEST_F(UpdaterTest, InstalledReleaseIsRestarted) {
    const std::string release = read_file(QUILLON_RESTART_PROBE);
    ASSERT_FALSE(release.empty());
    service.publish("0.3.0", release, key.sign(release));
    // The marker sits beside the test folder, not in it, so that expect_untouched's count of that
    // folder's entries stays at one.
    const auto marker = dir.parent_path() / (dir.filename().string() + ".marker");

    int code = run_program({QUILLON_UPDATE_DRIVER, service.endpoint(), key.public_key_base64(),
                            service.ca_file().string(), program.string(), marker.string()});
    // The driver's own main returns 5 after a failed exec, so 0 can only come from the probe
    // running in its place.
    ASSERT_EQ(code, 0);
    EXPECT_EQ(read_file(program), release);
    // The driver passes {program, marker} to the probe, so argc is 2 and the probe reports 1
    // argument.
    EXPECT_EQ(read_file(marker), "restarted as the new release, 1 argument(s)\n");
}

TEST_F(UpdaterTest, RefusedReleaseIsNeitherInstalledNorStarted) {
    const std::string release = read_file(QUILLON_RESTART_PROBE);
    service.publish("0.3.0", release, SigningKey::generate().sign(release));
    const auto marker = dir.parent_path() / (dir.filename().string() + ".marker");

    int code = run_program({QUILLON_UPDATE_DRIVER, service.endpoint(), key.public_key_base64(),
                            service.ca_file().string(), program.string(), marker.string()});
    // The release is signed by a freshly generated key, not the configured one. The driver returns
    // 4 when download_and_install fails, before any restart.
    EXPECT_EQ(code, 4);
    EXPECT_FALSE(std::filesystem::exists(marker));
    expect_untouched();
}

TEST(ReplaceProgram, FolderThatCannotTakeTheFileLeavesTheProgram) {
    auto dir = make_temp_dir("quillon-replace");
    auto result = update::replace_program(dir / "missing-folder" / "quillon", "bytes");
    ASSERT_FALSE(result);
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
    EXPECT_EQ(result.message().rfind("Failed to install the update: ", 0), 0u) << result.message();
}

TEST(ExecProgram, ProgramThatCannotStartIsAnError) {
    auto result = update::exec_program("/nonexistent/quillon", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message().rfind("Failed to restart /nonexistent/quillon: ", 0), 0u);
}

} // namespace
} // namespace quillon::testing
