#include "log/rotating_file_sink.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace quillon::logging {

Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(std::filesystem::path path,
                                                                 std::size_t limit) {
    std::error_code ec;
    auto existing = std::filesystem::file_size(path, ec);
    if (!ec && existing >= limit)
        std::filesystem::remove(path, ec);
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return fail(fmt::format("Failed to open log file {}: {}", path.string(),
                                std::strerror(errno)));
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    return std::make_shared<RotatingFileSink>(std::move(path), limit, file,
                                              size > 0 ? static_cast<std::size_t>(size) : 0);
}

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::size_t limit,
                                   std::FILE* file, std::size_t size)
    : m_path(std::move(path))
    , m_limit(limit)
    , m_file(file)
    , m_size(size) {}

RotatingFileSink::~RotatingFileSink() {
    if (m_file)
        std::fclose(m_file);
}

void RotatingFileSink::start_anew() {
    if (m_file)
        std::fclose(m_file);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    m_file = std::fopen(m_path.c_str(), "wb");
    m_size = 0;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (m_size > 0 && m_size + line.size() > m_limit)
        start_anew();
    if (!m_file)
        return; // the file could not be begun anew; standard output still has the record
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    m_size += line.size();
}

void RotatingFileSink::flush_() {
    if (m_file)
        std::fflush(m_file);
}

} // namespace quillon::logging
