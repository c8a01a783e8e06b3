// The updater and process restart as the shell's page-side operations reach them.

#include "lib/update/update_services.h"
#include "shell/services.h"
#include "update_test_support.h"

namespace quillon::testing {
namespace {

// The shell updater's download_and_install takes no release: it installs the one that its own
// check offered. The offer's fields come from the manifest the fixture publishes.
TEST_F(UpdaterTest, ShellUpdaterOffersThenInstallsTheOfferedRelease) {
    const std::string release = "new program";
    service.publish("0.3.0", release, key.sign(release));
    auto shell_updater = make_shell_updater(config);

    auto offer = shell_updater->check();
    ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.message());
    EXPECT_EQ((*offer)->version, "0.3.0");
    EXPECT_EQ((*offer)->current_version, "0.2.9");
    EXPECT_EQ((*offer)->date, "2026-12-01T00:00:00Z");
    EXPECT_EQ((*offer)->body, "Fixes");

    std::vector<nlohmann::json> events;
    auto installed =
        shell_updater->download_and_install([&](const nlohmann::json& e) { events.push_back(e); });
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(read_file(program), release);
    ASSERT_EQ(events.size(), 3u);
    // chunkLength 11 is the byte length of "new program", the whole release.
    EXPECT_EQ(events[1], (nlohmann::json{{"event", "Progress"}, {"data", {{"chunkLength", 11}}}}));
}

TEST_F(UpdaterTest, ShellUpdaterWithNothingNewerInstallsNothing) {
    service.publish("0.2.9", "same", key.sign("same"));
    auto shell_updater = make_shell_updater(config);
    auto offer = shell_updater->check();
    ASSERT_TRUE(offer);
    EXPECT_FALSE(*offer);
    auto installed = shell_updater->download_and_install(nullptr);
    ASSERT_FALSE(installed);
    // With no offer there is nothing to install, so the install fails with this message and no
    // fetch of a file.
    EXPECT_EQ(installed.message(), "No update is available");
    expect_untouched();
}

TEST_F(UpdaterTest, ShellUpdaterThatCannotBeBuiltFailsEveryOperation) {
    // A pubkey that create rejects. make_shell_updater still returns an object, but its check and
    // install both fail.
    config.pubkey = "bm90IGEga2V5";
    auto shell_updater = make_shell_updater(config);
    EXPECT_FALSE(shell_updater->check());
    EXPECT_FALSE(shell_updater->download_and_install(nullptr));
    expect_untouched();
}

TEST(ExecRestarter, ProgramThatCannotStartIsReported) {
    // A restarter that fails to exec reports the path it tried.
    auto restarter = make_exec_restarter("/nonexistent/quillon", {"quillon"});
    auto relaunched = restarter->relaunch();
    ASSERT_FALSE(relaunched);
    EXPECT_NE(relaunched.message().find("/nonexistent/quillon"), std::string::npos);
}

} // namespace
} // namespace quillon::testing
