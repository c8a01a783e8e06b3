/*
 * Hands each command to the global async runtime as a named task whose one step runs the work as
 * blocking work, so the work runs off the main thread and may block.
 */
#include "lib/async_runner.h"
#include "net/runtime.h"

namespace quillon {

void run_async_command(std::string task_name, std::function<void()> work) {
    auto& runtime = net::Runtime::global();
    runtime.spawn(std::move(task_name),
                  [](net::Runtime& rt, std::function<void()> w) -> net::Task<> {
                      co_await rt.run_blocking(std::move(w));
                  }(runtime, std::move(work)));
}

} // namespace quillon
