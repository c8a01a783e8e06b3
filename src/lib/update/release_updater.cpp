/*
 * Implements the updater's check and install on top of one blocking HTTP fetch helper. create
 * checks the endpoint scheme and parses the key once. check fetches and parses the manifest and
 * keeps the release only when it is newer. download_and_install runs the replaceability check, the
 * download, the signature check and the file replacement in that order, and stops at the first
 * failure. check_for_updates turns an updater, or the error from creating it, into one status line
 * and logs each outcome.
 */
#include "lib/update/release_updater.h"

#include "lib/account/http_client.h"
#include "log/logging.h"

#include <fmt/format.h>

namespace quillon::update {
namespace {

auto log() {
    return logging::logger("quillon_lib");
}

// Turns the three ways a request can fail into messages that name `what`: no reply, a non-success
// status, or a body that could not be read (for example one over max_bytes). Only a fully read
// body from a successful reply is returned.
Result<std::string> fetch(const std::string& url, std::chrono::milliseconds timeout,
                          const std::optional<std::filesystem::path>& ca_file,
                          std::size_t max_bytes, std::string_view what) {
    http::Request request;
    request.url = url;
    request.timeout = timeout;
    request.ca_file = ca_file;
    request.max_body_bytes = max_bytes;
    auto reply = http::perform(request);
    if (!reply)
        return fail(fmt::format("cannot reach {}: {}", what, reply.message()));
    if (!reply->success())
        return fail(fmt::format("{} answered with status {}", what, reply->status));
    if (reply->body_error)
        return fail(fmt::format("cannot read {}: {}", what, *reply->body_error));
    return std::move(reply->body);
}

} // namespace

Result<ReleaseUpdater> ReleaseUpdater::create(UpdaterConfig config) {
    if (config.endpoint.rfind("https://", 0) != 0)
        return fail("the update endpoint is not an https:// address");
    auto key = QTRY_PREFIX("invalid updater key: ", parse_public_key(config.pubkey));
    return ReleaseUpdater(std::move(config), key);
}

Result<std::optional<Release>> ReleaseUpdater::check() const {
    std::string url = expand_endpoint(m_config.endpoint, m_config.current_version.to_string());
    // The manifest has its own cap of 4 MiB (4,194,304 bytes); max_download_bytes applies only to
    // the release file.
    auto text = QTRY(fetch(url, m_config.manifest_timeout, m_config.ca_file, 4u * 1024 * 1024,
                           "the update endpoint"));
    auto release = QTRY(parse_manifest(text));
    // An equal or older version is reported as no update, not as an error.
    if (!is_newer(release.version, m_config.current_version))
        return std::optional<Release>();
    return std::optional<Release>(std::move(release));
}

Result<void> ReleaseUpdater::check_replaceable() const {
    return update::check_replaceable(m_config.program, m_config.package, m_config.package_lists);
}

Result<void> ReleaseUpdater::download_and_install(const Release& release,
                                                  const ProgressFn& progress) const {
    QTRY(check_replaceable());
    auto report = [&](const char* event, nlohmann::json data) {
        if (progress)
            progress({{"event", event}, {"data", std::move(data)}});
    };
    // The length is null because the whole body arrives in a single fetch; the one Progress event
    // that follows carries its full size.
    report("Started", {{"contentLength", nullptr}});
    auto bytes = QTRY_PREFIX("Failed to download the update: ",
                             fetch(release.url, m_config.download_timeout, m_config.ca_file,
                                   m_config.max_download_bytes, "the download address"));
    report("Progress", {{"chunkLength", bytes.size()}});
    // Nothing on disk changes before the file is known to come from the release key.
    QTRY_PREFIX("The update's signature is not valid: ", verify(m_key, release.signature, bytes));
    report("Finished", nullptr);
    QTRY(replace_program(m_config.program, bytes));
    log()->info("Update {} installed", release.version.to_string());
    return ok();
}

Result<std::string> check_for_updates(const Result<ReleaseUpdater>& updater) {
    log()->info("Checking for updates...");
    if (!updater) {
        log()->error("Failed to create updater: {}", updater.message());
        return fail("Failed to create updater: " + updater.message());
    }
    auto offer = updater->check();
    if (!offer) {
        log()->error("Update check failed: {}", offer.message());
        return fail("Update check failed: " + offer.message());
    }
    // A successful result holding an empty optional means the check worked but found nothing
    // newer.
    if (!*offer) {
        log()->info("Already up to date");
        return std::string("Already up to date");
    }
    std::string version = (*offer)->version.to_string();
    log()->info("Update available: {}", version);
    return "Update available: " + version;
}

} // namespace quillon::update
