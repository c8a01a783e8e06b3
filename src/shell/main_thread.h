#pragma once

// GTK and WebKit may only be touched on the thread that runs the main loop. Every other thread
// reaches them through these helpers.

#include <functional>
#include <future>
#include <type_traits>

namespace quillon::shell {

// Records the calling thread as the main thread; the shell calls it before its loop starts.
void mark_main_thread();
bool on_main_thread();

// Queues `work` to run on the main loop, from any thread; never runs it in place.
void post_to_main(std::function<void()> work);

// Runs `work` on the main thread and waits for its answer; in place when already there.
// Never call it while holding a lock that the main thread might wait for.
template <typename F>
auto invoke_on_main(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread())
        return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto answer = task->get_future();
    post_to_main([task] { (*task)(); });
    return answer.get();
}

} // namespace quillon::shell
