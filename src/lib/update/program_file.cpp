/*
 * Installs, checks and restarts the program file for the updater. replace_program writes the new
 * bytes to a hidden temporary file beside the program, gives it the old file's permission bits and
 * syncs it. It then renames that file over the program, so the path holds either the old file or
 * the whole new one. check_replaceable refuses a copy the effective user cannot replace or that a
 * package lists as its own. running_program and running_arguments read /proc, so exec_program can
 * start the same command again.
 */
#include "lib/update/program_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::update {
namespace {

// Reads errno at call time, so it must run right after the failing call, before anything else can
// change errno.
std::string system_error() {
    return std::strerror(errno);
}

Result<void> write_whole(int fd, std::string_view bytes) {
    // write may take only part of the buffer; the loop advances by each count and retries a call
    // interrupted by a signal.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(system_error());
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

} // namespace

Result<void> replace_program(const std::filesystem::path& program, std::string_view bytes) {
    auto folder = program.parent_path();
    // A bare name such as "quillon" has an empty parent, so the current folder is used.
    if (folder.empty())
        folder = ".";
    // Placed in the program's own folder so the rename stays on one file system; mkstemp replaces
    // the six X's in place and opens the file.
    std::string temp = (folder / ("." + program.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail("Failed to install the update: cannot write in " + folder.string() + ": " +
                    system_error());

    struct stat old {};
    // Keeps the permission and special bits (07777) of the current file, or 0755 when it cannot be
    // stat'ed, e.g. because it does not exist yet.
    mode_t mode = ::stat(program.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
    auto written = write_whole(fd, bytes);
    // Each step runs only while `written` is still ok, so the first error is the one reported.
    if (written && ::fchmod(fd, mode) != 0)
        written = fail(system_error());
    if (written && ::fsync(fd) != 0)
        written = fail(system_error());
    // The descriptor is always closed; a close error is recorded only when no earlier error was.
    if (::close(fd) != 0 && written)
        written = fail(system_error());
    if (written && ::rename(temp.c_str(), program.c_str()) != 0)
        written = fail(system_error());
    if (!written) {
        ::unlink(temp.c_str());
        return fail("Failed to install the update: " + written.message());
    }
    // The rename is durable once the folder's entry is on disk.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ok();
}

Result<void> check_replaceable(const std::filesystem::path& program, std::string_view package,
                               const std::filesystem::path& package_lists) {
    auto folder = program.parent_path();
    if (folder.empty())
        folder = ".";
    // The effective user's rights, as the rename of the update will be checked against. A file
    // not there (yet) is the folder's to decide.
    if (::euidaccess(folder.c_str(), W_OK) != 0)
        return fail(kManagedCopyMessage);
    if (::euidaccess(program.c_str(), W_OK) != 0 && errno != ENOENT)
        return fail(kManagedCopyMessage);
    // The package's own list only (the package is not multi-arch, so its list has no
    // architecture in its name): asking dpkg-query would read every package's list, half a
    // second or more, to learn the same.
    std::ifstream list(package_lists / (std::string(package) + ".list"));
    // A list file that cannot be opened yields no lines, so the check passes; any line equal to
    // the program's full path marks the copy as owned by the package.
    for (std::string line; std::getline(list, line);)
        if (line == program.string())
            return fail(kManagedCopyMessage);
    return ok();
}

Result<void> exec_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> copy =
        arguments.empty() ? std::vector<std::string>{program.string()} : arguments;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // execv returns only on failure; on success the process image is replaced and this line never
    // runs.
    return fail("Failed to restart " + program.string() + ": " + system_error());
}

Result<std::filesystem::path> running_program() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail("cannot find the running program: " + ec.message());
    return path;
}

std::vector<std::string> running_arguments() {
    // cmdline separates arguments with NUL bytes: "quillon\0--automation\0" gives {"quillon",
    // "--automation"}, two NULs in a row give an empty argument, and an unreadable file gives an
    // empty list.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace quillon::update
