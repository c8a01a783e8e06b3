/*
 * Reads /proc to describe a process and everything below it. Each stat file is split after the
 * command name. sample_tree first maps each parent to its children in one pass over /proc, then
 * walks breadth-first from the root and takes one ProcessSample per process. cpu_between matches
 * two such samples by pid and start time to turn tick differences into a share of one core. The
 * total_ functions add up a sample, and capture_streams_of counts PulseAudio source outputs by
 * parsing pactl's text.
 */
#include "process_tree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quillon::bench {
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> stat_fields(const std::string& stat_path) {
    const std::string stat = read_file(stat_path);
    std::vector<std::string> fields;
    // The command name sits in parentheses and may itself hold spaces or ')', so the split is at
    // the last ')'. The fields start two characters later, after ") ". A missing ')' or nothing
    // after it gives an empty vector.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size())
        return fields;
    std::istringstream rest(stat.substr(close + 2));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields;
}

unsigned long long cpu_ticks(const std::string& stat_path) {
    const auto fields = stat_fields(stat_path);
    // Fewer than 13 fields, as from an empty stat of a process that has gone, gives 0 and not an
    // exception.
    return fields.size() > 12 ? std::stoull(fields[11]) + std::stoull(fields[12]) : 0;
}

namespace {

// The number after `key` in a "Key:   123 kB" file, or 0.
long kib_field(const std::string& text, const std::string& key) {
    // Only the first line that begins with the key counts. std::stol skips the spaces and stops at
    // " kB", so "Pss:   1234 kB" gives 1234.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// At least 20 fields are needed because the start time is field 19. A process that vanished reads
// as empty and returns false. Missing memory files leave those figures at 0.
bool sample(const std::string& pid, ProcessSample& out) {
    const auto fields = stat_fields("/proc/" + pid + "/stat");
    if (fields.size() < 20)
        return false;
    out.pid = std::stoi(pid);
    out.name = read_file("/proc/" + pid + "/comm");
    out.name.erase(out.name.find_last_not_of('\n') + 1);
    out.ticks = std::stoull(fields[11]) + std::stoull(fields[12]); // utime + stime
    out.start = std::stoull(fields[19]);
    const std::string rollup = read_file("/proc/" + pid + "/smaps_rollup");
    out.pss_kib = kib_field(rollup, "Pss:");
    out.private_kib = kib_field(rollup, "Private_Clean:") + kib_field(rollup, "Private_Dirty:");
    out.anon_kib = kib_field(rollup, "Anonymous:");
    out.rss_kib = kib_field(read_file("/proc/" + pid + "/status"), "VmRSS:");
    return true;
}

} // namespace

std::vector<ProcessSample> sample_tree(pid_t root) {
    // One pass over /proc for the parent of every process, then the tree below the root.
    std::map<pid_t, std::vector<std::string>> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Skips the non-numeric entries of /proc, such as self or meminfo. Processes whose stat
        // cannot be read are left out of the parent map.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto fields = stat_fields("/proc/" + name + "/stat");
        if (fields.size() > 1)
            children[std::stoi(fields[1])].push_back(name);
    }
    std::vector<ProcessSample> tree;
    std::vector<std::string> queue = {std::to_string(root)};
    // The queue grows while it is read, so it is walked by index: push_back could invalidate
    // iterators. The order is breadth-first with the root first. A process that ended between the
    // passes is left out, but its children listed earlier are still visited.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        ProcessSample s;
        if (sample(queue[i], s))
            tree.push_back(s);
        for (const auto& child : children[std::stoi(queue[i])])
            queue.push_back(child);
    }
    return tree;
}

std::vector<ProcessCpu> cpu_between(const std::vector<ProcessSample>& before,
                                    const std::vector<ProcessSample>& after,
                                    std::chrono::duration<double> wall) {
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<ProcessCpu> out;
    for (const auto& now : after) {
        // A process absent from the earlier sample keeps earlier at 0, so all of its ticks since
        // its start count. The start time must match too, so a reused pid counts from zero and not
        // against another process's ticks. For example, 250 ticks at 100 per second over 5 s of
        // wall time gives 2.5 / 5, which is 50 %.
        unsigned long long earlier = 0;
        for (const auto& then : before)
            if (then.pid == now.pid && then.start == now.start)
                earlier = then.ticks;
        const double seconds = static_cast<double>(now.ticks - earlier) * tick;
        out.push_back({now.pid, now.name, 100.0 * seconds / wall.count()});
    }
    return out;
}

double total_percent(const std::vector<ProcessCpu>& cpu) {
    double sum = 0;
    for (const auto& p : cpu)
        sum += p.percent;
    return sum;
}

// Plain sums over the tree; an empty tree gives 0.
long total_pss_kib(const std::vector<ProcessSample>& tree) {
    long sum = 0;
    for (const auto& p : tree)
        sum += p.pss_kib;
    return sum;
}

long total_rss_kib(const std::vector<ProcessSample>& tree) {
    long sum = 0;
    for (const auto& p : tree)
        sum += p.rss_kib;
    return sum;
}

long total_private_kib(const std::vector<ProcessSample>& tree) {
    long sum = 0;
    for (const auto& p : tree)
        sum += p.private_kib;
    return sum;
}

long total_anon_kib(const std::vector<ProcessSample>& tree) {
    long sum = 0;
    for (const auto& p : tree)
        sum += p.anon_kib;
    return sum;
}

// Returns -1 only when popen fails. If pactl is missing or prints nothing, the count is 0, because
// its errors go to /dev/null.
int capture_streams_of(pid_t pid) {
    FILE* pipe = ::popen("pactl list source-outputs 2>/dev/null", "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    ::pclose(pipe);
    const std::string wanted = "application.process.id = \"" + std::to_string(pid) + "\"";
    int count = 0;
    // Each search resumes one character past the last match, so every occurrence is counted once.
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        ++count;
    return count;
}

} // namespace quillon::bench
