#pragma once

// The logging layer: one logger per target (a module path such as "quillon_lib::core::app"),
// all writing through the same sinks with the line format
//   [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message      (UTC)
// one line per record: line feeds, carriage returns and tabs of the message are written as \n,
// \r and \t, the other control characters (C0, DEL, C1) as \u00xx.
// Before `init` records go to standard output only; `init` adds the log file.

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spdlog/logger.h>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::logging {

enum class Level { Error, Warn, Info, Debug };

inline constexpr std::size_t kMaxLogFileBytes = 40'000;

struct Options {
    std::filesystem::path log_dir;
    std::string file_name = "quillon.log";
    Level level = Level::Info;
};

// Opens (or starts anew) the log file in `options.log_dir` and sets the level.
Result<void> init(const Options& options);

// The logger of one target; created on first use, shared afterwards.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

void set_level(Level level);
Level level();

// Formats one record exactly as it appears in the log: one line, with its final newline.
std::string format_line(std::string_view target, Level level, std::string_view message,
                        std::chrono::system_clock::time_point when);

// Keeps every formatted record in memory; tests use it to read what was logged.
class CaptureSink;
std::shared_ptr<CaptureSink> start_capture();
void stop_capture(const std::shared_ptr<CaptureSink>& sink);

class CaptureSink {
public:
    struct Record {
        std::string target;
        Level level;
        std::string message;
    };
    std::vector<Record> records() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view message) const;
    void clear();
    void add(Record record);

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

} // namespace quillon::logging
