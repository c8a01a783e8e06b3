/*
 * Keeps one process-wide registry of loggers that all write into a single distributing sink. That
 * sink holds standard output from the start, the rotating log file once init succeeds, and any
 * capture sinks that tests add. Loggers are created on first request under the registry's mutex,
 * take the current level, and flush after every record. Every line comes from format_line, which
 * stamps the UTC time, target and level and escapes control characters so each record stays one
 * line. Capture sinks instead keep the raw target, level and message.
 */
#include "log/logging.h"

#include "log/rotating_file_sink.h"

#include <ctime>
#include <fmt/format.h>
#include <map>
#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace quillon::logging {
namespace {

// An out-of-range enum value falls through the switch to info.
spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Error:
        return spdlog::level::err;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Info:
        return spdlog::level::info;
    case Level::Debug:
        return spdlog::level::debug;
    }
    return spdlog::level::info;
}

// Critical folds into Error; trace and any other spdlog level become Debug.
Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
        return Level::Error;
    case spdlog::level::warn:
        return Level::Warn;
    case spdlog::level::info:
        return Level::Info;
    default:
        return Level::Debug;
    }
}

const char* level_name(Level level) {
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    }
    return "INFO";
}

// Sends every record through format_line, so standard output and the file share one layout. It
// holds no state, so clone simply makes another.
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        auto line = format_line(std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                from_spdlog(msg.level),
                                std::string_view(msg.payload.data(), msg.payload.size()), msg.time);
        dest.append(line.data(), line.data() + line.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<LineFormatter>();
    }
};

// Stores the unformatted payload with its target and level, so captured messages are compared
// without timestamp or escaping. The base sink's mutex serialises calls to sink_it_, and
// CaptureSink locks its own list for readers.
class CaptureAdapter final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureAdapter(std::shared_ptr<CaptureSink> target)
        : m_target(std::move(target)) {}
    const std::shared_ptr<CaptureSink>& target() const { return m_target; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_target->add({std::string(msg.logger_name.data(), msg.logger_name.size()),
                       from_spdlog(msg.level),
                       std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::shared_ptr<CaptureSink> m_target;
};

struct Registry {
    std::mutex mutex;
    // Standard output is the only sink until init or start_capture add more.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = make_sinks();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    Level level = Level::Info;

    static std::shared_ptr<spdlog::sinks::dist_sink_mt> make_sinks() {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(std::make_unique<LineFormatter>());
        dist->add_sink(out);
        return dist;
    }
};

// A function-local static, so the registry and its stdout sink are built once, on first use, from
// whichever thread gets there first.
Registry& registry() {
    static Registry instance;
    return instance;
}

// A record is one line whatever its text: line breaks and the other control characters of the
// message (C0, DEL and the C1 controls, which terminals also act on) are written as escapes, so
// that text from outside (a transcript, a server's reply) can neither start a forged record nor
// drive the terminal that shows standard output.
void append_escaped(std::string& out, std::string_view message) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto append_code = [&](unsigned code) {
        out += "\\u00";
        out += kHex[(code >> 4) & 0xF];
        out += kHex[code & 0xF];
    };
    // run marks the first byte not yet copied. Ordinary bytes are skipped and then copied in one
    // stretch when a control character or the end of the message is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        auto c = static_cast<unsigned char>(message[i]);
        // A C1 control in UTF-8 is 0xC2 followed by a byte from 0x80 to 0x9F. Other bytes at or
        // above 0x80 pass through unchanged, so multibyte text stays intact.
        bool c1 = c == 0xC2 && i + 1 < message.size() &&
                  static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(message[i + 1]) <= 0x9F;
        if (c >= 0x20 && c != 0x7F && !c1)
            continue;
        out.append(message.substr(run, i - run));
        switch (c) {
        // For "a\nb", the "a" is copied, then the two characters \n are written, and run moves
        // past the line feed.
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c1) {
                append_code(static_cast<unsigned char>(message[++i]));
            } else {
                append_code(c);
            }
        }
        run = i + 1;
    }
    out.append(message.substr(run));
}

} // namespace

std::string format_line(std::string_view target, Level level, std::string_view message,
                        std::chrono::system_clock::time_point when) {
    // to_time_t drops the fraction of a second. gmtime_r fills the fields in UTC, and struct tm
    // counts years from 1900 and months from 0, hence the offsets.
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::string line = fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ",
                                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                   utc.tm_min, utc.tm_sec, target, level_name(level));
    // Reserves room for the unescaped message plus its newline; escaping can only make the line
    // longer.
    line.reserve(line.size() + message.size() + 1);
    append_escaped(line, message);
    line += '\n';
    return line;
}

Result<void> init(const Options& options) {
    std::error_code ec;
    // create_directories reports no error when the folder already exists; any other error stops
    // init before the file is opened.
    std::filesystem::create_directories(options.log_dir, ec);
    if (ec)
        return fail(fmt::format("Failed to create log directory {}: {}", options.log_dir.string(),
                                ec.message()));
    // A file already at kMaxLogFileBytes (40,000 bytes) is begun anew by RotatingFileSink::open.
    auto file = RotatingFileSink::open(options.log_dir / options.file_name, kMaxLogFileBytes);
    if (!file)
        return file.error();
    auto sink = std::move(file).value();
    sink->set_formatter(std::make_unique<LineFormatter>());
    // Added alongside standard output, so each record reaches both.
    registry().sinks->add_sink(sink);
    set_level(options.level);
    return ok();
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (auto found = reg.loggers.find(target); found != reg.loggers.end())
        return found->second;
    auto created = std::make_shared<spdlog::logger>(std::string(target), reg.sinks);
    created->set_level(to_spdlog(reg.level));
    // Trace is the lowest level, so flushing on it means a flush after every record.
    created->flush_on(spdlog::level::trace);
    reg.loggers.emplace(std::string(target), created);
    return created;
}

void set_level(Level level) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.level = level;
    // Existing loggers are updated here; loggers created later read reg.level when they are made.
    for (auto& [name, log] : reg.loggers)
        log->set_level(to_spdlog(level));
}

Level level() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.level;
}

std::shared_ptr<CaptureSink> start_capture() {
    auto sink = std::make_shared<CaptureSink>();
    registry().sinks->add_sink(std::make_shared<CaptureAdapter>(sink));
    return sink;
}

void stop_capture(const std::shared_ptr<CaptureSink>& sink) {
    auto& dist = *registry().sinks;
    // Removes the first adapter for this sink and returns at once; a sink that was never started
    // is ignored.
    for (auto& s : dist.sinks()) {
        if (auto adapter = std::dynamic_pointer_cast<CaptureAdapter>(s);
            adapter && adapter->target() == sink) {
            dist.remove_sink(s);
            return;
        }
    }
}

std::vector<CaptureSink::Record> CaptureSink::records() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers can read it while logging continues.
    return m_records;
}

std::vector<std::string> CaptureSink::messages() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_records.size());
    for (const auto& r : m_records)
        out.push_back(r.message);
    return out;
}

bool CaptureSink::contains(std::string_view message) const {
    std::lock_guard lock(m_mutex);
    // An exact match on the raw message, not the formatted line.
    for (const auto& r : m_records)
        if (r.message == message)
            return true;
    return false;
}

void CaptureSink::clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

void CaptureSink::add(Record record) {
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(record));
}

} // namespace quillon::logging
