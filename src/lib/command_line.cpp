/*
 * Reads the command line in order and stops at the first argument that settles it. Help or version
 * is printed to `out` with exit status 0, and anything unknown is reported on `err` with status 2.
 * Only --automation lets the loop go on. With no arguments, or with only that flag, the outcome
 * carries no exit status and the program starts.
 */
#include "lib/command_line.h"

#include "app-config/updater_settings.h"

#include <fmt/format.h>

namespace quillon::command_line {
namespace {

void print(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    // Flushed at once, so the text is out before the caller acts on the exit status.
    std::fflush(stream);
}

} // namespace

std::string version_text() {
    return fmt::format("Quillon {}", app_config::built_in_version());
}

std::string usage_text() {
    // The environment variables are those the README's configuration section describes; the
    // command-line test checks that the two lists stay the same.
    return "Usage: quillon [OPTION]\n"
           "Dictation for X11 desktops: hold the hot key, speak, let go, and the text is pasted\n"
           "into the focused application. Without an option, starts Quillon (tray icon and main\n"
           "window).\n"
           "\n"
           "Options:\n"
           "  -h, --help      show this help and exit\n"
           "      --version   show the version and exit\n"
           "      --automation\n"
           "                  let WebKitWebDriver drive the windows (for tests)\n"
           "\n"
           "Environment:\n"
           "  QUILLON_SERVICE_HOST     host[:port] of the speech service instead of the\n"
           "                           built-in one\n"
           "  QUILLON_CA_FILE          PEM file of extra certificate authorities to trust\n"
           "  QUILLON_UPDATE_ENDPOINT  https:// address of the release manifest\n"
           "  QUILLON_UPDATE_PUBKEY    base64 of the minisign public key releases are signed with\n"
           "  XDG_DATA_HOME            settings, history, usage, logs and web data go under\n"
           "                           $XDG_DATA_HOME/" +
           std::string(app_config::built_in_identifier()) +
           " (default ~/.local/share)\n"
           "  XDG_CACHE_HOME           the web view's cache (default ~/.cache)\n"
           "  XDG_CONFIG_HOME          the launch-at-login entry goes in its autostart folder\n"
           "                           (default ~/.config)\n"
           "  DISPLAY                  the X11 display to run on\n";
}

Outcome read(const std::vector<std::string_view>& arguments, std::FILE* out, std::FILE* err) {
    Outcome outcome;
    // The first argument that answers wins: "--version --help" prints only the version, and
    // "--automation --bogus" still fails.
    for (std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            print(out, usage_text());
            outcome.exit_status = kExitOk;
            return outcome;
        }
        if (argument == "--version") {
            print(out, version_text() + "\n");
            outcome.exit_status = kExitOk;
            return outcome;
        }
        if (argument == "--automation") {
            outcome.automation = true;
            continue;
        }
        // A lone "-" has size 1 and counts as an unexpected argument; "-x" counts as an unknown
        // option.
        const bool option = argument.size() > 1 && argument.front() == '-';
        print(err, fmt::format("quillon: {} '{}'\nTry 'quillon --help'.\n",
                               option ? "unknown option" : "unexpected argument", argument));
        outcome.exit_status = kExitUsage;
        return outcome;
    }
    return outcome;
}

Outcome read(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::vector<std::string_view> arguments;
    // argv[0], the program's name, is skipped. The views point into argv and are used only during
    // this call.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return read(arguments, out, err);
}

} // namespace quillon::command_line
