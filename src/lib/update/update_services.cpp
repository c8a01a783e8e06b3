/*
 * Wires the release updater into the shell. register_update_services parses the running version
 * and records the running program's path and arguments. It builds one UpdaterConfig, installs the
 * shell's updater and restarter from it, and stores a copy in g_config under g_config_mutex. The
 * check_for_updates command builds a fresh ReleaseUpdater from that copy on each call, so it only
 * works after registration. ShellUpdater remembers the release its last check offered so the next
 * install fetches that one; ExecRestarter re-executes the recorded program with the recorded
 * arguments.
 */
#include "lib/update/update_services.h"

#include "app-config/updater_settings.h"
#include "lib/command_registry.h"
#include "lib/update/release_updater.h"
#include "log/logging.h"
#include "net/service_config.h"
#include "shell/services.h"
#include "shell/shell_app.h"

#include <mutex>

namespace quillon {
namespace {

// The configuration that registration fixed; check_for_updates builds its updater from it.
std::mutex g_config_mutex;
std::optional<update::UpdaterConfig> g_config;

// Returns a copy, so the caller uses it without holding the lock; it is nullopt until registration
// has run.
std::optional<update::UpdaterConfig> registered_config() {
    std::lock_guard lock(g_config_mutex);
    return g_config;
}

class ShellUpdater final : public shell::Updater {
public:
    // A creation failure (a non-https endpoint or a bad key) is kept, and every later call returns
    // that same error without doing anything else.
    explicit ShellUpdater(update::UpdaterConfig config)
        : m_updater(update::ReleaseUpdater::create(std::move(config))) {}

    // The pages check and then install: a copy that cannot be replaced stops at the check,
    // before even the manifest is fetched, with the message that says where to update it.
    Result<std::optional<shell::UpdateOffer>> check() override {
        if (!m_updater)
            return m_updater.error();
        QTRY(m_updater->check_replaceable());
        auto release = QTRY(m_updater->check());
        std::lock_guard lock(m_mutex);
        // Stored even when empty, so an install after a check that found nothing checks again
        // instead of reusing an older offer.
        m_offered = release;
        if (!release)
            return std::optional<shell::UpdateOffer>();
        return std::optional<shell::UpdateOffer>(shell::UpdateOffer{
            release->version.to_string(), m_updater->config().current_version.to_string(),
            release->pub_date, release->notes});
    }

    Result<void>
    download_and_install(const std::function<void(const nlohmann::json&)>& progress) override {
        if (!m_updater)
            return m_updater.error();
        QTRY(m_updater->check_replaceable());
        std::optional<update::Release> release;
        {
            std::lock_guard lock(m_mutex);
            // Copied out so the lock is not held during the network check and the download that
            // follow.
            release = m_offered;
        }
        // Nothing has been offered yet, so check now; if that also finds nothing newer, the
        // install fails just below.
        if (!release)
            release = QTRY(m_updater->check());
        if (!release)
            return fail("No update is available");
        return m_updater->download_and_install(*release, progress);
    }

private:
    Result<update::ReleaseUpdater> m_updater;
    // Guards only m_offered; m_updater is set in the constructor and afterwards only used through
    // const methods.
    std::mutex m_mutex;
    std::optional<update::Release> m_offered;
};

class ExecRestarter final : public shell::ProcessRestarter {
public:
    ExecRestarter(std::filesystem::path program, std::vector<std::string> arguments)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments)) {}
    Result<void> relaunch() override {
        logging::logger("quillon_lib")->info("Restarting {}", m_program.string());
        // Flushed before exec_program replaces the process image, which would discard anything
        // still buffered in this process.
        logging::logger("quillon_lib")->flush();
        return update::exec_program(m_program, m_arguments);
    }

private:
    std::filesystem::path m_program;
    std::vector<std::string> m_arguments;
};

} // namespace

Result<void> register_update_services(shell::ShellApp& app) {
    // A version that is not a valid semantic version stops registration here, before either
    // service is replaced.
    auto version = QTRY_PREFIX("Failed to set up the updater: the version is not valid: ",
                               app_config::SemanticVersion::parse(app.config().version));
    // Taken now: once an update has replaced the file, /proc/self/exe names a deleted one.
    auto program = QTRY_PREFIX("Failed to set up the updater: ", update::running_program());
    auto settings = app_config::updater_settings();

    update::UpdaterConfig config;
    config.endpoint = settings.endpoint;
    config.pubkey = settings.pubkey;
    config.current_version = version;
    config.program = program;
    // The CA-file setting of the service lets tests serve updates from a local test CA.
    if (auto service = net::ServiceConfig::from_environment())
        config.ca_file = service->ca_file;
    {
        std::lock_guard lock(g_config_mutex);
        // Stored before the services are installed; the check_for_updates command builds its
        // updater from this copy.
        g_config = config;
    }
    app.services().updater = make_shell_updater(config);
    // The arguments are read once here, so a relaunch reuses the command line this process started
    // with.
    app.services().restarter = make_exec_restarter(program, update::running_arguments());
    return ok();
}

std::shared_ptr<shell::Updater> make_shell_updater(update::UpdaterConfig config) {
    return std::make_shared<ShellUpdater>(std::move(config));
}

std::shared_ptr<shell::ProcessRestarter> make_exec_restarter(std::filesystem::path program,
                                                             std::vector<std::string> arguments) {
    return std::make_shared<ExecRestarter>(std::move(program), std::move(arguments));
}

QUILLON_COMMAND_BODY(check_for_updates,
                     [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                         auto config = registered_config();
                         // Each command call gets a new updater. A creation error and an
                         // unregistered service both go to check_for_updates, which turns them
                         // into its own failure line.
                         auto updater = config ? update::ReleaseUpdater::create(*config)
                                               : Result<update::ReleaseUpdater>(
                                                     fail("the updater service is not registered"));
                         // The status line is returned as a JSON string.
                         return nlohmann::json(QTRY(update::check_for_updates(updater)));
                     });

} // namespace quillon
