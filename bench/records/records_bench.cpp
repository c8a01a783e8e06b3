// How the records scale with the size of the history: milliseconds per operation (the median of
// several runs) for an append, a load and a newest-first read at 1,000, 10,000 and 100,000
// entries, and for counting one dictation into usage.json; with the peak resident memory of the
// process after each size. Every write goes through the atomic replace (with its fsync), as in
// the program. Then the readers' speed on the 100,000-entry text in memory: the history's
// streaming reader and the tree reader (settings, usage).

#include "config/history.h"
#include "config/json_text.h"
#include "config/usage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quillon;

namespace {

// The median of `repeats` runs: the machine may be shared, and one slow run says little.
double ms_per_op(int repeats, const std::function<void()>& op) {
    std::vector<double> runs;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        op();
        std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        runs.push_back(spent.count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void write_history(const fs::path& path, std::size_t entries) {
    HistoryFile history;
    history.entries.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i)
        history.entries.push_back(
            {i + 1,
             "Dictated text number " + std::to_string(i) + ", with a few words — and ünïcode 中文.",
             static_cast<double>(i % 60), 1734000000 + i});
    std::ofstream(path, std::ios::binary | std::ios::trunc) << history::to_file_text(history);
}

} // namespace

int main() {
    fs::path dir =
        fs::temp_directory_path() / ("quillon-records-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path history_file = dir / "history.json";

    std::printf("%-10s %12s %12s %14s %14s %14s\n", "entries", "file KiB", "append ms", "load ms",
                "newest ms", "peak RSS KiB");
    for (std::size_t entries : {1000u, 10000u, 100000u}) {
        write_history(history_file, entries);
        int repeats = entries >= 100000 ? 7 : entries >= 10000 ? 11 : 31;
        double append = ms_per_op(repeats, [&] { history::append(history_file, "one more", 4); });
        double load = ms_per_op(repeats, [&] { (void)HistoryFile::load(history_file); });
        double newest = ms_per_op(repeats, [&] { (void)history::newest_first(history_file); });
        std::printf("%-10zu %12ju %12.2f %14.2f %14.2f %14ld\n", entries,
                    static_cast<std::uintmax_t>(fs::file_size(history_file) / 1024), append, load,
                    newest, peak_rss_kib());
    }

    std::string text = read_all(history_file);
    double mb = static_cast<double>(text.size()) / 1e6;
    double history_reader = ms_per_op(7, [&] { (void)history::from_file_text(text); });
    double tree_reader = ms_per_op(7, [&] { (void)json::parse(text); });
    double utf8 = ms_per_op(7, [&] { (void)json::is_valid_utf8(text); });
    std::printf("readers on %.1f MB: history %.0f MB/s, tree %.0f MB/s, UTF-8 check %.0f MB/s\n",
                mb, mb / history_reader * 1000, mb / tree_reader * 1000, mb / utf8 * 1000);

    fs::path usage_file = dir / "usage.json";
    double record = ms_per_op(200, [&] { usage::record_to_file(usage_file, 42, 5); });
    std::printf("usage::record_to_file: %.3f ms per dictation\n", record);

    fs::remove_all(dir);
    return 0;
}
