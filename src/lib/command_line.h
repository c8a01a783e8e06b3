#pragma once

// The program's command line, read before anything else starts: the answers that need neither
// a display nor any of the user's files (--help, --version, a mistyped option) are given here,
// and the program ends without touching the desktop or the disk.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::command_line {

// Exit statuses, as command-line tools use them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

struct Outcome {
    // Set when the command line is answered: the program prints nothing more and exits with it.
    std::optional<int> exit_status;
    bool automation = false; // --automation: WebKitWebDriver may drive the windows
};

// The usage text that --help prints (options and environment variables).
std::string usage_text();

// "Quillon <version>", without a newline.
std::string version_text();

// Reads `arguments` (without the program's name). Writes the answer, when there is one, to
// `out` (help, version) or `err` (a wrong argument).
Outcome read(const std::vector<std::string_view>& arguments, std::FILE* out, std::FILE* err);

// The same for main's argc and argv.
Outcome read(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace quillon::command_line
