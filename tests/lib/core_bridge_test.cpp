#include "lib/core_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace quillon {
namespace {

// The address space in use now, from /proc/self/status (VmSize, in KiB).
std::size_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// A thread needs room for its stack; capping the address space just above what is in use lets
// small allocations through but no new thread.
void leave_no_room_for_a_thread() {
    const rlim_t cap = address_space_in_use() + 2 * 1024 * 1024;
    rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
}

TEST(CoreBridgeDeathTest, ReportsAnInitThreadThatCannotBeStarted) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto shared = core_bridge::create_shared_app();
    EXPECT_EXIT(
        {
            leave_no_room_for_a_thread();
            auto started = core_bridge::start_background_init(*shared, nullptr, std::nullopt);
            std::fprintf(stderr, "%s\n", started ? "started" : started.message().c_str());
            std::_Exit(started ? 0 : 3);
        },
        ::testing::ExitedWithCode(3), "failed to spawn thread");
}

} // namespace
} // namespace quillon
