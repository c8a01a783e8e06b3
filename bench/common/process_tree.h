#pragma once

// The program and every process below it (its WebKit web and network processes), read from
// /proc: CPU time consumed over a span of wall time, and resident memory (PSS and RSS).

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon::bench {

// The whole text of a (/proc) file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The fields of a /proc stat file (of a process or a thread) after the command name: [0] is the
// state, [1] the parent, [11] and [12] the user and system time, [19] the start time.
std::vector<std::string> stat_fields(const std::string& stat_path);

// User plus system CPU time of a /proc stat file, in clock ticks (0 when unreadable).
unsigned long long cpu_ticks(const std::string& stat_path);

struct ProcessSample {
    pid_t pid = 0;
    std::string name;         // /proc/<pid>/comm
    unsigned long long start; // start time in clock ticks: tells a reused pid apart
    unsigned long long ticks; // user + system CPU time in clock ticks
    long pss_kib = 0;         // /proc/<pid>/smaps_rollup
    // Pages of this process alone (Private_Clean + Private_Dirty). PSS shares out the
    // libraries' pages among every process on the machine that maps them, other programs'
    // included, and a library page becomes private once the others have gone: both move with
    // what else runs.
    long private_kib = 0;
    // Anonymous memory (heaps, JavaScript, buffers): what the process itself allocated, and
    // the figure whose growth is read.
    long anon_kib = 0;
    long rss_kib = 0; // /proc/<pid>/status VmRSS
};

// The root and its descendants, the root first.
std::vector<ProcessSample> sample_tree(pid_t root);

struct ProcessCpu {
    pid_t pid;
    std::string name;
    double percent; // of one core
};

// CPU of each process of the tree between two samples, as a share of one core over `wall`.
// A process that started in between counts from its start; one that ended is left out.
std::vector<ProcessCpu> cpu_between(const std::vector<ProcessSample>& before,
                                    const std::vector<ProcessSample>& after,
                                    std::chrono::duration<double> wall);

double total_percent(const std::vector<ProcessCpu>& cpu);
long total_pss_kib(const std::vector<ProcessSample>& tree);
long total_rss_kib(const std::vector<ProcessSample>& tree);
long total_private_kib(const std::vector<ProcessSample>& tree);
long total_anon_kib(const std::vector<ProcessSample>& tree);

// Capture streams (PulseAudio source outputs) that belong to this process.
int capture_streams_of(pid_t pid);

} // namespace quillon::bench
