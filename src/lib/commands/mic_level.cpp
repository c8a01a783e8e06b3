#include "lib/commands/mic_level.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillon {

std::atomic<bool> MIC_MONITORING{false};

namespace mic_level {

// Each level sent covers audio that arrived since the one before.
static_assert(kLevelFragment <= kPeriod);

namespace {

struct Controller {
    std::mutex mutex;
    std::condition_variable wake;
    SharedAudioLevel level;
    AppHandlePtr app;
    // Bumped by every start and follow, so that a sleeping thread sends the new level at once.
    std::uint64_t generation = 0;
    bool thread_alive = false;
};

// Never destroyed: the thread is detached and may still run while statics are torn down.
Controller& controller() {
    static auto* c = new Controller;
    return *c;
}

void run_thread() {
    auto& c = controller();
    std::unique_lock lock(c.mutex);
    while (MIC_MONITORING.load()) {
        SharedAudioLevel level = c.level;
        AppHandlePtr app = c.app;
        const std::uint64_t generation = c.generation;
        lock.unlock();
        float value = 0.0f;
        if (level) {
            std::lock_guard level_lock(level->mutex);
            value = level->value;
        }
        // A window that cannot take the event just misses one level; the next one follows.
        if (app)
            (void)app->emit("mic_level", value);
        lock.lock();
        c.wake.wait_for(lock, kPeriod,
                        [&] { return !MIC_MONITORING.load() || c.generation != generation; });
    }
    // The flag is only changed under the lock, so no start can be waiting for this thread.
    c.level.reset();
    c.app.reset();
    c.thread_alive = false;
}

} // namespace

Result<void> start(SharedAudioLevel level, AppHandlePtr app) {
    auto& c = controller();
    std::lock_guard lock(c.mutex);
    c.level = std::move(level);
    c.app = std::move(app);
    ++c.generation;
    MIC_MONITORING.exchange(true);
    if (!c.thread_alive) {
        try {
            std::thread(run_thread).detach();
        } catch (const std::system_error& e) {
            MIC_MONITORING.exchange(false);
            c.level.reset();
            c.app.reset();
            return fail(std::string("Failed to start the microphone level thread: ") + e.what());
        }
        c.thread_alive = true;
    }
    c.wake.notify_all();
    return ok();
}

bool follow(SharedAudioLevel level) {
    auto& c = controller();
    std::lock_guard lock(c.mutex);
    if (!MIC_MONITORING.load())
        return false;
    c.level = std::move(level);
    ++c.generation;
    c.wake.notify_all();
    return true;
}

void stop() {
    auto& c = controller();
    std::lock_guard lock(c.mutex);
    MIC_MONITORING.exchange(false);
    c.wake.notify_all();
}

std::size_t live_threads() {
    auto& c = controller();
    std::lock_guard lock(c.mutex);
    return c.thread_alive ? 1 : 0;
}

} // namespace mic_level
} // namespace quillon
