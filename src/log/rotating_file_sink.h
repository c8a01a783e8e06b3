#pragma once

// A log file that never grows past a byte limit: before a record that would take a non-empty
// file past the limit, the file is deleted and begun anew. A file already at or over the limit
// when it is opened is begun anew too.

#include "util/result.h"

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace quillon::logging {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static Result<std::shared_ptr<RotatingFileSink>> open(std::filesystem::path path,
                                                          std::size_t limit);
    ~RotatingFileSink() override;

    RotatingFileSink(std::filesystem::path path, std::size_t limit, std::FILE* file,
                     std::size_t size);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void start_anew();

    std::filesystem::path m_path;
    std::size_t m_limit;
    std::FILE* m_file;
    std::size_t m_size;
};

} // namespace quillon::logging
