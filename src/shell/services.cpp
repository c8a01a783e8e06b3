/*
 * Provides an updater and a restarter whose every call fails with a fixed message; each factory
 * call makes a new shared instance.
 */
#include "shell/services.h"

namespace quillon::shell {
namespace {

class UnavailableUpdater final : public Updater {
public:
    Result<std::optional<UpdateOffer>> check() override {
        return fail("Updater not available yet");
    }
    // The progress callback is ignored, so no Started, Progress or Finished event is ever
    // reported.
    Result<void> download_and_install(const std::function<void(const nlohmann::json&)>&) override {
        return fail("Updater not available yet");
    }
};

class UnavailableRestarter final : public ProcessRestarter {
public:
    Result<void> relaunch() override { return fail("Process restart not available yet"); }
};

} // namespace

std::shared_ptr<Updater> unavailable_updater() {
    return std::make_shared<UnavailableUpdater>();
}
std::shared_ptr<ProcessRestarter> unavailable_restarter() {
    return std::make_shared<UnavailableRestarter>();
}

} // namespace quillon::shell
