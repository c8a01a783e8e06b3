#pragma once

// The services that the pages reach through the shell besides the commands: launch at login,
// the updater and the process restart. The shell calls them on the main thread for quick
// questions and on a worker thread for the updater's long operations.

#include "util/result.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quillon::shell {

class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
};

class Updater {
public:
    virtual ~Updater() = default;
    // nullopt when the running version is the newest.
    virtual Result<std::optional<UpdateOffer>> check() = 0;
    // `progress` receives {"event": "Started"|"Progress"|"Finished", "data": ...}.
    virtual Result<void>
    download_and_install(const std::function<void(const nlohmann::json&)>& progress) = 0;
};

class ProcessRestarter {
public:
    virtual ~ProcessRestarter() = default;
    // Replaces the running process; returns only on failure.
    virtual Result<void> relaunch() = 0;
};

// Stand-ins that answer a clear error until the real services are registered.
std::shared_ptr<Updater> unavailable_updater();
std::shared_ptr<ProcessRestarter> unavailable_restarter();

struct Services {
    std::shared_ptr<LaunchAtLogin> launch_at_login;
    std::shared_ptr<Updater> updater = unavailable_updater();
    std::shared_ptr<ProcessRestarter> restarter = unavailable_restarter();
};

} // namespace quillon::shell
