#include "config/record_file.h"

#include "config/json_text.h"
#include "log/logging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace quillon::records {

namespace {

std::mutex& lock_for(const fs::path& path) {
    static std::mutex registry_mutex;
    // Never shrinks: a process touches a handful of record files.
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::error_code ec;
    fs::path key = fs::absolute(path, ec);
    if (ec)
        key = path;
    std::lock_guard guard(registry_mutex);
    auto& slot = registry[key.lexically_normal().string()];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

std::string errno_text(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every path out of `replace`.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Writes the pieces one after the other, as few calls as the kernel allows (one, for a file).
Result<void> write_all(int fd, std::initializer_list<std::string_view> pieces) {
    std::vector<iovec> chunks;
    chunks.reserve(pieces.size());
    for (std::string_view piece : pieces)
        if (!piece.empty())
            chunks.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t first = 0;
    while (first < chunks.size()) {
        int count = static_cast<int>(std::min<std::size_t>(chunks.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, chunks.data() + first, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno_text(errno));
        }
        auto left = static_cast<std::size_t>(n);
        while (first < chunks.size() && left >= chunks[first].iov_len)
            left -= chunks[first++].iov_len;
        if (left > 0) {
            chunks[first].iov_base = static_cast<char*>(chunks[first].iov_base) + left;
            chunks[first].iov_len -= left;
        }
    }
    return ok();
}

Result<void> write_all(int fd, std::string_view content) {
    return write_all(fd, {content});
}

long long unix_now() {
    using namespace std::chrono;
    auto seconds = duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch());
    return seconds.count() < 0 ? 0 : seconds.count();
}

// What stands at a record's path when it is not a regular file, for the messages.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a special file";
}

std::string not_regular(mode_t mode) {
    return "it is " + kind_of(mode) + ", not a regular file";
}

// As many links in a row as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

// The file that a write of the record replaces: the path itself, or, when the path is a
// symbolic link (dotfile managers keep configuration files so), the file at the end of its
// chain of links. Replacing the link itself would cut the user's file off from the record. A
// dangling link gives the path it points to, which the write then creates. Only the last part
// of the path is followed; linked folders need nothing, as the file stays in the folder.
Result<fs::path> write_target(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at; // missing, or the file itself; other failures show at the write
        if (hops == kMaxLinkHops)
            return fail("Could not write " + path.string() +
                        ": its symbolic links form a loop or a chain too long to follow, so it is "
                        "left as it is");
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1,
                           '\0');
        ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0)
            return fail("Could not write " + path.string() + ": could not read its link " +
                        at.string() + ": " + errno_text(errno));
        if (static_cast<std::size_t>(n) == target.size()) // changed meanwhile: read it again
            continue;
        target.resize(static_cast<std::size_t>(n));
        fs::path next(target);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

// "<path>", or "<path> (a link to <target>)" when the write goes elsewhere, for the messages.
std::string written_name(const fs::path& path, const fs::path& target) {
    if (target == path)
        return path.string();
    return path.string() + " (a link to " + target.string() + ")";
}

// Opens a record for reading without ever blocking and only if it is a regular file. Opening a
// FIFO for reading waits for a writer, possibly for ever; O_NONBLOCK makes it return at once
// (a regular file ignores the flag). The type is checked on the opened descriptor, so nothing
// swapped in after a look at the path gets read; the look before only spares devices the open.
// Gives -1 with errno ENOENT when nothing is there; other failures carry the message.
Result<int> open_regular(const fs::path& path, const std::string& what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return fail(what + path.string() + ": " + not_regular(info.st_mode));
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            errno = ENOENT;
            return -1;
        }
        if (error == ENXIO) // a socket, or a device without a driver, swapped in
            return fail(what + path.string() + ": it is not a regular file");
        return fail(what + path.string() + ": " + errno_text(error));
    }
    Descriptor file{fd};
    if (::fstat(fd, &info) != 0)
        return fail(what + path.string() + ": " + errno_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail(what + path.string() + ": " + not_regular(info.st_mode));
    file.fd = -1;
    return fd;
}

Result<void> copy_regular(const fs::path& from, const fs::path& to) {
    Descriptor source{QTRY(open_regular(from, "could not read "))};
    if (source.fd < 0)
        return fail("the file is gone");
    Descriptor target{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (target.fd < 0)
        return fail(errno_text(errno));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(source.fd, buffer, sizeof buffer);
        if (n == 0)
            return ok();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::unlink(to.c_str());
            return fail(errno_text(error));
        }
        if (auto written = write_all(target.fd, std::string_view(buffer, n)); !written) {
            ::unlink(to.c_str());
            return written;
        }
    }
}

// Keeps the old file under a name of its own: a hard link costs nothing and keeps the exact
// bytes; where links are not possible, a copy does the same.
Result<void> keep_bad_copy(const fs::path& path) {
    long long now = unix_now();
    fs::path target = bad_copy_path(path, now);
    for (int n = 2; fs::exists(target) && n < 1000; ++n)
        target = fs::path(bad_copy_path(path, now).string() + "-" + std::to_string(n));
    if (::link(path.c_str(), target.c_str()) == 0)
        return ok();
    if (auto copied = copy_regular(path, target); !copied)
        return fail("Could not keep a copy of the unreadable " + path.filename().string() + " as " +
                    target.string() + ": " + copied.message());
    return ok();
}

// Gives the new file of a write the old file's owner and group, as far as this process may:
// only root gives a file away, and others may give it only a group they belong to. A refusal
// costs the record nothing, so it is only noted in the log.
void keep_owner_and_group(int fd, const struct stat& old_info, const std::string& name) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 ||
        (info.st_uid == old_info.st_uid && info.st_gid == old_info.st_gid))
        return;
    if (::fchown(fd, old_info.st_uid, old_info.st_gid) == 0)
        return;
    const int refused = errno;
    const bool group_kept = info.st_gid == old_info.st_gid ||
                            ::fchown(fd, static_cast<uid_t>(-1), old_info.st_gid) == 0;
    auto log = logging::logger("quillon_lib::config::records");
    if (group_kept)
        log->info("{} keeps its group but is now owned by user id {} instead of {}: {}", name,
                  info.st_uid, old_info.st_uid, errno_text(refused));
    else if (info.st_uid == old_info.st_uid)
        log->warn("{} is now in group id {} instead of {}: {}", name, info.st_gid, old_info.st_gid,
                  errno_text(refused));
    else
        log->warn("{} is now in group id {} instead of {} and owned by user id {} instead of {}: "
                  "{}",
                  name, info.st_gid, old_info.st_gid, info.st_uid, old_info.st_uid,
                  errno_text(refused));
}

// The temporary file of a write: ".<name>.tmp-<pid>-<n>". Gives the pid, or 0 when `file` is
// not one of this record's temporary files.
pid_t temporary_owner(std::string_view file, std::string_view prefix) {
    if (file.substr(0, prefix.size()) != prefix)
        return 0;
    file.remove_prefix(prefix.size());
    auto dash = file.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == file.size())
        return 0;
    for (char c : file)
        if (c != '-' && (c < '0' || c > '9'))
            return 0;
    if (file.find('-', dash + 1) != std::string_view::npos)
        return 0;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(file.data(), file.data() + dash, pid);
    if (ec != std::errc() || end != file.data() + dash)
        return 0;
    return pid > 0 ? pid : 0;
}

// A write killed between creating its temporary file and the rename leaves that file behind.
// The next write of the record removes those whose writing process is gone; a process that
// still runs may be writing, so its files are never touched (kill(pid, 0) fails with ESRCH only
// when no such process exists; EPERM means it runs under another user).
void remove_abandoned_temporaries(const fs::path& folder, const fs::path& path) {
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    const pid_t self = ::getpid();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        pid_t owner = temporary_owner(name, prefix);
        if (owner == 0 || owner == self)
            continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        ::unlink((folder / name).c_str());
    }
}

} // namespace

FileLock::FileLock(const fs::path& path)
    : m_lock(lock_for(path)) {}

Result<std::optional<std::string>> read_text(const fs::path& path) {
    Descriptor file{QTRY(open_regular(path, "Could not read "))};
    if (file.fd < 0)
        return std::optional<std::string>();
    // Read straight into the text, sized by the file, not through a buffer: the history can
    // be many megabytes. A file that grows meanwhile is read on to its end.
    std::string text;
    struct stat info {};
    if (::fstat(file.fd, &info) == 0 && info.st_size > 0)
        text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t size = 0;
    char buffer[64 * 1024];
    for (;;) {
        bool into_text = size < text.size();
        ssize_t n = into_text ? ::read(file.fd, text.data() + size, text.size() - size)
                              : ::read(file.fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("Could not read " + path.string() + ": " + errno_text(errno));
        }
        if (!into_text)
            text.append(buffer, static_cast<std::size_t>(n));
        size += static_cast<std::size_t>(n);
    }
    text.resize(size);
    if (!json::is_valid_utf8(text))
        return fail("Could not read " + path.string() + ": the file is not valid UTF-8");
    return std::optional<std::string>(std::move(text));
}

namespace {

// What `check_replaceable` promises, for a target already resolved.
Result<void> check_target(const fs::path& path, const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return fail("Could not write " + path.string() + ": " + not_regular(info.st_mode) +
                        ", so it is left as it is");
        return ok();
    }
    // A dangling link: its file is created where it points, but never a folder for it, as the
    // folder is the user's (a dotfile repository not checked out, say).
    if (target != path) {
        fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail("Could not write " + written_name(path, target) +
                        ": the folder of the link's target does not exist, so the link is left "
                        "as it is");
    }
    return ok();
}

} // namespace

Result<void> check_replaceable(const fs::path& path) {
    fs::path target = QTRY(write_target(path));
    return check_target(path, target);
}

Result<void> create_parent(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty())
        return ok();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return fail("Could not create the folder " + parent.string() + ": " + ec.message());
    return ok();
}

fs::path bad_copy_path(const fs::path& path, long long unix_seconds) {
    return fs::path(path.string() + ".bad-" + std::to_string(unix_seconds));
}

Result<void> replace(const fs::path& path, std::string_view content, FileState old_state) {
    return replace(path, {content}, old_state);
}

Result<void> replace(const fs::path& path, std::initializer_list<std::string_view> pieces,
                     FileState old_state) {
    static std::atomic<unsigned> counter{0};
    // Everything below happens to the file the path leads to, in that file's folder: the rename
    // is atomic only within one folder, and the temporary files and the bad copy belong beside
    // the file they stand for. The link itself stays as it is.
    const fs::path target = QTRY(write_target(path));
    QTRY(check_target(path, target));
    const std::string name = written_name(path, target);
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    remove_abandoned_temporaries(folder, target);
    fs::path temporary = folder / ("." + target.filename().string() + ".tmp-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter++));
    auto failed = [&](const std::string& why) {
        ::unlink(temporary.c_str());
        return fail("Could not write " + name + ": " + why);
    };

    Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (file.fd < 0)
        return fail("Could not write " + name + ": " + errno_text(errno));
    // A replaced file keeps the owner, the group and the permissions it had: a record in a
    // shared group would otherwise take this process's group, and its mode bits would then
    // apply to that group. The owner goes first, as a change of owner clears set-id bits.
    struct stat old_info {};
    if (::stat(target.c_str(), &old_info) == 0) {
        keep_owner_and_group(file.fd, old_info, name);
        ::fchmod(file.fd, old_info.st_mode & 07777);
    }
    if (auto written = write_all(file.fd, pieces); !written)
        return failed(written.message());
    if (::fsync(file.fd) != 0)
        return failed(errno_text(errno));
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        return failed(errno_text(errno));

    std::error_code ec;
    if (old_state == FileState::Unsound && fs::exists(target, ec)) {
        if (auto kept = keep_bad_copy(target); !kept) {
            ::unlink(temporary.c_str());
            return kept;
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failed(errno_text(errno));
    // The rename itself is durable only once the folder is flushed.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return ok();
}

} // namespace quillon::records
