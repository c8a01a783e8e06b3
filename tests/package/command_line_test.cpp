// The program's command-line answers, from the built program itself: started with no display and
// a home folder of its own, each case checks what it prints, where, its exit status, and that
// nothing was written.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exit status, or -1 if the program did not start or did not exit normally, together with
// everything it wrote to stdout and stderr.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args` and only the environment given: no DISPLAY, and HOME and the XDG
// folders inside `home`.
Finished run_program(const std::vector<std::string>& args, const fs::path& home) {
    // The child gets only these variables. No DISPLAY reaches it, and every XDG folder lies under
    // the temporary home, where any file the program writes would show up.
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "PATH=/usr/bin:/bin",
    };
    // posix_spawn does not search PATH, so argv[0] must be the path to the built program, given by
    // QUILLON_PROGRAM.
    std::vector<std::string> argv_copy = {QUILLON_PROGRAM};
    argv_copy.insert(argv_copy.end(), args.begin(), args.end());
    // argv and envp point into the strings of argv_copy and env, which must stay alive and
    // unchanged until posix_spawn returns. Both lists end with a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (auto& a : argv_copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the write ends as its stdout and stderr, and its copies of the read ends are
    // closed so that only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    Finished run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends right after spawning; otherwise the pipes would never
    // report end-of-file, and the read loop would wait for the 20 s poll timeout.
    close(out[1]);
    close(err[1]);
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_streams = 2;
    // Both pipes are read together, so the child cannot block on a full pipe while the parent
    // waits on the other. The loop ends when both report end-of-file, or when poll times out after
    // 20 s or fails.
    while (open_streams > 0 && poll(fds, 2, 20000) > 0) {
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is handled too, so a closed pipe is read to its end and then marked done by
            // setting its fd to -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Closes any pipe still open after a poll timeout or error.
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // The status is set only for a normal exit; a child ended by a signal leaves -1.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// Lists every file and folder beneath `folder`, so a test can show the program created nothing in
// the home.
std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.push_back(entry.path());
    return found;
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/quillon-command-line-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
    }
    void TearDown() override { fs::remove_all(home); }
    fs::path home;
};

TEST_F(CommandLine, AnswersWithoutDisplayAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // a regular expression the whole output matches
        std::string err;
    };
    // Escapes the dots of the version so they match literally inside the regular expression.
    const std::string version = std::regex_replace(QUILLON_VERSION, std::regex(R"(\.)"), R"(\.)");
    // In ECMAScript syntax [^]* matches any characters, newlines included, so the help only has to
    // name these words in this order.
    const std::string usage = R"(Usage: quillon \[OPTION\]\n[^]*--help[^]*--version[^]*)"
                              R"(--automation[^]*Environment:\n[^]*)";
    const std::string unknown_x = "quillon: unknown option '--x'\nTry 'quillon --help'.\n";
    const std::vector<Case> cases = {
        {{"--version"}, 0, "Quillon " + version + "\n", ""},
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        // The first answer wins: what follows it is not looked at.
        {{"--version", "--x"}, 0, "Quillon " + version + "\n", ""},
        {{"--help", "--version"}, 0, usage, ""},
        {{"--x"}, 2, "", unknown_x},
        {{"--automation", "--x"}, 2, "", unknown_x},
        {{"--x", "--help"}, 2, "", unknown_x},
        {{"-v"}, 2, "", "quillon: unknown option '-v'\nTry 'quillon --help'.\n"},
        {{"--version=1"}, 2, "", "quillon: unknown option '--version=1'\nTry 'quillon --help'.\n"},
        {{"notes.txt"}, 2, "", "quillon: unexpected argument 'notes.txt'\nTry 'quillon --help'.\n"},
        {{"-"}, 2, "", "quillon: unexpected argument '-'\nTry 'quillon --help'.\n"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE("quillon " + shown);
        const Finished run = run_program(c.args, home);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << run.err;
        // Checked after each case, so a file left behind fails the case that wrote it.
        EXPECT_TRUE(files_under(home).empty()) << files_under(home).front();
    }
}

// --automation is an option of the program, not a mistake: it goes on to start (and, with no
// display here, fails there instead).
TEST_F(CommandLine, AutomationIsTakenAndTheProgramGoesOnToStart) {
    const Finished run = run_program({"--automation"}, home);
    // Neither success nor the usage-error status 2: the option was accepted and the program failed
    // later, at startup.
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.status, 2);
    EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
}

// Every environment variable that the README's configuration section names is in the help.
TEST_F(CommandLine, HelpNamesEveryEnvironmentVariableOfTheReadme) {
    std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const auto start = readme.find("\n## Configuration");
    ASSERT_NE(start, std::string::npos) << "README.md has no Configuration section";
    // The section runs from its heading to the next level-two heading, or to the end of the file
    // if there is none.
    const auto end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end - start);

    std::set<std::string> variables;
    // Takes back-quoted upper-case names containing at least one underscore, plus DISPLAY.
    const std::regex name(R"(`([A-Z][A-Z0-9_]*_[A-Z0-9_]+|DISPLAY)`)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), name);
         it != std::sregex_iterator(); ++it)
        variables.insert((*it)[1]);
    ASSERT_FALSE(variables.empty());

    const Finished run = run_program({"--help"}, home);
    for (const auto& variable : variables)
        EXPECT_NE(run.out.find("  " + variable + " "), std::string::npos)
            << variable << " is in the README but not in --help";
}

} // namespace
