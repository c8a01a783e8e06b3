#pragma once

// The updater: asks the update endpoint for the release manifest, and on request downloads the
// release file, checks its minisign signature against the configured key and only then puts it
// in place of the installed program. Blocking; run it on a worker.

#include "app-config/semantic_version.h"
#include "lib/update/manifest.h"
#include "lib/update/minisign.h"
#include "lib/update/program_file.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quillon::update {

struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey; // the configuration's base64 form of the minisign public-key file
    app_config::SemanticVersion current_version;
    std::filesystem::path program; // the installed program that an update replaces
    // The package whose file list, in `package_lists`, marks a copy the package manager owns.
    std::string package = "quillon";
    std::filesystem::path package_lists = kPackageListsFolder;
    std::optional<std::filesystem::path> ca_file;
    std::chrono::milliseconds manifest_timeout{30000};
    std::chrono::milliseconds download_timeout{600000};
    std::size_t max_download_bytes = 512u * 1024 * 1024;
};

// {"event": "Started"|"Progress"|"Finished", "data": ...}, as the pages' updater expects.
using ProgressFn = std::function<void(const nlohmann::json&)>;

class ReleaseUpdater {
public:
    // Fails when the endpoint is not an https:// address or the key is not a minisign key.
    static Result<ReleaseUpdater> create(UpdaterConfig config);

    // The newer release, or nullopt when the running version is the newest.
    Result<std::optional<Release>> check() const;

    // Fails with kManagedCopyMessage when the installed program is not this user's to replace.
    Result<void> check_replaceable() const;

    // Downloads `release`, verifies it and replaces the installed program. Nothing is replaced
    // when any step fails, and nothing is downloaded for a copy that cannot be replaced.
    Result<void> download_and_install(const Release& release, const ProgressFn& progress) const;

    const UpdaterConfig& config() const { return m_config; }

private:
    ReleaseUpdater(UpdaterConfig config, MinisignKey key)
        : m_config(std::move(config))
        , m_key(key) {}
    UpdaterConfig m_config;
    MinisignKey m_key;
};

// check_for_updates: one line for the page, and the log records of the check.
Result<std::string> check_for_updates(const Result<ReleaseUpdater>& updater);

} // namespace quillon::update
