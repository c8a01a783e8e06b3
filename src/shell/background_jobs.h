#pragma once

// The shell's own worker threads (the updater's network work, which must stay off the main
// loop). They are joined once the main loop has ended, when the quit signal has already made
// their waits on the outside world end, so that none of them is still running, or reporting
// to windows that are gone, while the process tears its libraries down.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::shell {

class BackgroundJobs {
public:
    BackgroundJobs() = default;
    ~BackgroundJobs() { join_all(); }
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Runs `job` on a thread of its own; threads of earlier jobs that have ended are joined.
    void start(std::function<void()> job);
    // Waits for every job started so far.
    void join_all();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::vector<Job> m_jobs;
};

} // namespace quillon::shell
