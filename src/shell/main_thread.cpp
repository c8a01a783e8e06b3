/*
 * Records the main thread's id in an atomic and queues work onto the GLib main loop as a function
 * boxed on the heap, run once and then deleted by GLib's destroy callback.
 */
#include "shell/main_thread.h"

#include <atomic>
#include <glib.h>
#include <memory>
#include <thread>

namespace quillon::shell {
namespace {

// A default id matches no thread, so on_main_thread is false on every thread until
// mark_main_thread runs.
std::atomic<std::thread::id> g_main_thread{};

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void mark_main_thread() {
    g_main_thread.store(std::this_thread::get_id());
}

bool on_main_thread() {
    return g_main_thread.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, boxed, destroy_work);
}

} // namespace quillon::shell
