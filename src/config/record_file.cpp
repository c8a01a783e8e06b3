#include "config/record_file.h"

#include "config/json_text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

Result<void> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno_text(errno));
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

long long unix_now() {
    using namespace std::chrono;
    auto seconds = duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch());
    return seconds.count() < 0 ? 0 : seconds.count();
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
    std::error_code ec;
    fs::copy_file(path, target, fs::copy_options::none, ec);
    if (ec)
        return fail("Could not keep a copy of the unreadable " + path.filename().string() + " as " +
                    target.string() + ": " + ec.message());
    return ok();
}

} // namespace

FileLock::FileLock(const fs::path& path)
    : m_lock(lock_for(path)) {}

Result<std::optional<std::string>> read_text(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return std::optional<std::string>();
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return fail("Could not read " + path.string() + ": " + errno_text(errno));
    std::string text;
    struct stat info {};
    if (::fstat(file.fd, &info) == 0 && info.st_size > 0)
        text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("Could not read " + path.string() + ": " + errno_text(errno));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!json::is_valid_utf8(text))
        return fail("Could not read " + path.string() + ": the file is not valid UTF-8");
    return std::optional<std::string>(std::move(text));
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
    static std::atomic<unsigned> counter{0};
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::path temporary = folder / ("." + path.filename().string() + ".tmp-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter++));
    auto failed = [&](const std::string& why) {
        ::unlink(temporary.c_str());
        return fail("Could not write " + path.string() + ": " + why);
    };

    Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (file.fd < 0)
        return fail("Could not write " + path.string() + ": " + errno_text(errno));
    // A replaced file keeps the permissions its owner gave it.
    struct stat old_info {};
    if (::stat(path.c_str(), &old_info) == 0)
        ::fchmod(file.fd, old_info.st_mode & 07777);
    if (auto written = write_all(file.fd, content); !written)
        return failed(written.message());
    if (::fsync(file.fd) != 0)
        return failed(errno_text(errno));
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        return failed(errno_text(errno));

    if (old_state == FileState::Unsound && fs::exists(path)) {
        if (auto kept = keep_bad_copy(path); !kept) {
            ::unlink(temporary.c_str());
            return kept;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return failed(errno_text(errno));
    // The rename itself is durable only once the folder is flushed.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return ok();
}

} // namespace quillon::records
