#pragma once

// A log file that never grows past a byte limit: before a record that would take a non-empty
// file past the limit, the file is deleted and begun anew. A file already at or over the limit
// when it is opened is begun anew too.
//
// Each record is in the file whole or not at all: a write that stops part-way (a full disk)
// is cut back to where the record began, so the next record starts a line of its own.

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string_view>

namespace quillon::logging {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static Result<std::shared_ptr<RotatingFileSink>> open(std::filesystem::path path,
                                                          std::size_t limit);
    ~RotatingFileSink() override;

    RotatingFileSink(std::filesystem::path path, std::size_t limit, int fd, std::size_t size);
    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void start_anew();
    // Writes the record after the last whole one; false when it is not in the file whole.
    bool write_record(std::string_view line);
    // Removes what a failed write left after the last whole record; false when it could not.
    bool cut_back();
    // Tells standard error once per spell of failures; records still go to standard output.
    void report(const char* what, int error);

    std::filesystem::path m_path;
    std::size_t m_limit;
    int m_fd;
    // The bytes of whole records in the file; anything after them is a torn record.
    std::size_t m_size;
    bool m_torn = false;
    bool m_failing = false;
};

} // namespace quillon::logging
