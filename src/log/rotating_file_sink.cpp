/*
 * Implements the size-limited log file over a raw descriptor opened for appending. open decides
 * whether to keep the existing file. sink_it_ formats each record, begins the file anew when the
 * record would pass the limit, and writes it through write_record. m_size counts only whole
 * records, and cut_back truncates back to it after a partial write, so a torn fragment never sits
 * in front of the next record. report writes to standard error once, and again only after a record
 * has been written successfully.
 */
#include "log/rotating_file_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::logging {

namespace {

int open_for_append(const std::filesystem::path& path, int extra_flags) {
    // O_APPEND keeps every write at the end of the file, so after cut_back truncates, the next
    // record lands right after the last whole one.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extra_flags, 0644);
}

} // namespace

Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(std::filesystem::path path,
                                                                 std::size_t limit) {
    std::error_code ec;
    auto existing = std::filesystem::file_size(path, ec);
    // A file exactly at the limit is also begun anew: with a limit of 40,000, a 40,000-byte file
    // is removed. A missing file leaves ec set and is simply created below.
    if (!ec && existing >= limit)
        std::filesystem::remove(path, ec);
    int fd = open_for_append(path, 0);
    if (fd < 0)
        return fail(
            fmt::format("Failed to open log file {}: {}", path.string(), std::strerror(errno)));
    struct stat info {};
    std::size_t size =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    return std::make_shared<RotatingFileSink>(std::move(path), limit, fd, size);
}

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::size_t limit, int fd,
                                   std::size_t size)
    : m_path(std::move(path))
    , m_limit(limit)
    , m_fd(fd)
    , m_size(size) {}

RotatingFileSink::~RotatingFileSink() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void RotatingFileSink::start_anew() {
    if (m_fd >= 0)
        ::close(m_fd);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    // O_TRUNC empties the file even when the remove above failed.
    m_fd = open_for_append(m_path, O_TRUNC);
    m_size = 0;
    m_torn = false;
    if (m_fd < 0)
        report("could not begin it anew", errno);
}

bool RotatingFileSink::cut_back() {
    if (!m_torn)
        return true;
    if (::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0)
        return false;
    m_torn = false;
    return true;
}

bool RotatingFileSink::write_record(std::string_view line) {
    // A fragment that could not be removed before would have this record glued onto it.
    if (!cut_back()) {
        report("could not remove a partly written record", errno);
        return false;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        // An interrupted write is retried, and after a short write the loop carries on from where
        // it stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 bytes is treated as a full disk.
            int error = n < 0 ? errno : ENOSPC;
            m_torn = done > 0;
            // Whatever went in is removed now; if that fails too, before the next record.
            cut_back();
            report("a record was left out", error);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void RotatingFileSink::report(const char* what, int error) {
    if (m_failing)
        return;
    m_failing = true;
    std::fprintf(stderr,
                 "Could not write the log file %s (%s): %s. Records are left out of it until it "
                 "can be written again; standard output still has them.\n",
                 m_path.c_str(), what, std::strerror(error));
    std::fflush(stderr);
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // Because of the m_size > 0 test, a record longer than the limit still goes into an empty
    // file. With a limit of 40,000, m_size at 39,900 and a 200-byte line, 40,100 > 40,000, so the
    // file is begun anew first.
    if (m_size > 0 && m_size + line.size() > m_limit)
        start_anew();
    if (m_fd < 0)
        return; // the file could not be begun anew; standard output still has the record
    if (!write_record(std::string_view(line.data(), line.size())))
        return;
    m_size += line.size();
    // A written record ends the spell of failures, so the next failure is reported again.
    m_failing = false;
}

void RotatingFileSink::flush_() {
    // Every record goes straight to the file with write(); nothing is buffered here.
}

} // namespace quillon::logging
