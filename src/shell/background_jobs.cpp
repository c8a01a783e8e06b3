/*
 * Runs jobs on threads of their own and joins finished threads lazily. Each start joins the
 * threads whose done flag is set, and join_all takes the whole list under the lock and joins every
 * thread outside it.
 */
#include "shell/background_jobs.h"

#include <algorithm>

namespace quillon::shell {

void BackgroundJobs::start(std::function<void()> job) {
    std::vector<Job> ended;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    // partition puts unfinished jobs first. The finished tail is moved out and joined after the
    // new thread has started, still under the lock. Each job sets its done flag as its last step,
    // so these joins only wait for the thread to exit.
    auto still_running =
        std::partition(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return !j.done->load(); });
    std::move(still_running, m_jobs.end(), std::back_inserter(ended));
    m_jobs.erase(still_running, m_jobs.end());
    m_jobs.push_back({std::thread([job = std::move(job), done] {
                          job();
                          done->store(true);
                      }),
                      done});
    for (auto& j : ended)
        j.thread.join();
}

void BackgroundJobs::join_all() {
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        // Joining outside the lock keeps a running job that calls start from blocking on the
        // mutex. Jobs started that way land in the emptied list and are not joined by this call.
        jobs.swap(m_jobs);
    }
    for (auto& j : jobs)
        if (j.thread.joinable())
            j.thread.join();
}

} // namespace quillon::shell
