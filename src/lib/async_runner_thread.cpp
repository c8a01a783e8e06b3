#include "lib/async_runner.h"

#include <thread>

namespace quillon {

// Used when the program is built without the async runtime: one thread per call.
void run_async_command(std::string, std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

} // namespace quillon
