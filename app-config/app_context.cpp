/*
 * Builds the application context from built-in values, and runs that construction on its own
 * pthread with an 8 MiB stack. `inner()` fills AppConfig first, because PackageInfo reuses its
 * product name and version; a built-in value that fails to parse surfaces as an exception through
 * `or_throw`. `run_on_context_thread` starts the thread, joins it, and turns any exception caught
 * by `run_job` into an error message. `build_context_on_own_thread` wraps `inner()` in it and
 * moves the result out of an optional once the thread has finished.
 */
#include "app-config/app_context.h"

#include "app-config/updater_settings.h"

#include <exception>
#include <functional>
#include <optional>
#include <pthread.h>
#include <stdexcept>

namespace quillon::run {

using namespace app_config;

namespace {

// Unwraps a Result and turns its error into a std::runtime_error prefixed with `what`, e.g.
// "built-in version: invalid version: ...". `inner()` needs this because it returns a plain value,
// not a Result.
template <typename T>
T or_throw(Result<T> result, const char* what) {
    if (!result)
        throw std::runtime_error(std::string(what) + ": " + result.message());
    return std::move(result).value();
}

} // namespace

ApplicationContext inner() {
    ApplicationContext context;
    AppConfig& config = context.config;
    config.product_name = "Quillon";
    config.version = std::string(built_in_version());
    config.identifier = std::string(built_in_identifier());
    config.windows.push_back(main_window());
    config.security_policy = security_policy();
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    config.private_os_interfaces = true;
    const UpdaterSettings updater = updater_settings();
    config.plugins = plugin_config(updater.endpoint, updater.pubkey);

    // This reads config.version, so the version must be set above. An unparseable built-in version
    // throws here and ends the whole build.
    context.package = PackageInfo{
        config.product_name, or_throw(SemanticVersion::parse(config.version), "built-in version"),
        std::string(built_in_authors()), "Quillon - AI Dictation IME", "quillon"};
    context.assets = &assets::embedded_assets();
    context.permissions = or_throw(PermissionTable::build(), "permission table");
    context.default_window_icon = default_window_icon();
    return context;
}

namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes, the size the error messages call 8MiB.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The caller owns this on its stack. It reads `failed` and `failure` only after pthread_join,
// which orders those reads after the thread's writes.
struct ThreadJob {
    const std::function<void()>* work;
    std::string failure;
    bool failed = false;
};

void* run_job(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    // Named from inside, so the name is set before any of the work runs.
    pthread_setname_np(pthread_self(), "app-context");
    // Every exception is caught here, so none escapes the thread function.
    try {
        (*job->work)();
    } catch (const std::exception& e) {
        job->failed = true;
        job->failure = e.what();
    } catch (...) {
        job->failed = true;
        job->failure = "unknown error";
    }
    return nullptr;
}

} // namespace

Result<void> run_on_context_thread(const std::function<void()>& work) {
    // std::thread cannot choose its stack size; pthreads can.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return fail("unable to create thread with 8MiB stack");
    ThreadJob job{&work, {}};
    pthread_t thread;
    // && short-circuits, so no thread is created if the stack size is refused. Both failures give
    // the same message.
    const bool started = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                         pthread_create(&thread, &attr, run_job, &job) == 0;
    // The attributes are destroyed on both paths; the thread does not need them once it has been
    // created.
    pthread_attr_destroy(&attr);
    if (!started)
        return fail("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.failed)
        return fail(job.failure);
    return ok();
}

Result<ApplicationContext> build_context_on_own_thread() {
    std::optional<ApplicationContext> context;
    auto ran = run_on_context_thread([&] { context = inner(); });
    if (!ran) {
        // A creation failure is recognised by its exact text and passed through unchanged. Any
        // other failure, i.e. an exception from `inner()`, gets the prefix.
        if (ran.message() == "unable to create thread with 8MiB stack")
            return std::move(ran).error();
        return fail("failed to create the generated application context: " + ran.message());
    }
    // This is reached only when the thread finished without failing, in which case the lambda has
    // assigned `context`.
    return std::move(*context);
}

} // namespace quillon::run
