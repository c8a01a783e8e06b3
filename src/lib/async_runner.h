#pragma once

// Where the asynchronous commands run: tasks of the program's async runtime.

#include <functional>
#include <string>

namespace quillon {

using AsyncRunner = std::function<void(std::string task_name, std::function<void()> work)>;

// Runs `work` off the main thread; the work may block (it runs as blocking work of the runtime).
void run_async_command(std::string task_name, std::function<void()> work);

} // namespace quillon
