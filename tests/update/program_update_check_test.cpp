// check_for_updates in the real program, called from its main page: the bridge reaches the
// updater that start-up set up from the environment's endpoint and key.

#include "fixtures/app_driver.h"
#include "fixtures/scoped_env.h"
#include "fixtures/update_service/signing_key.h"
#include "fixtures/update_service/update_service.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace quillon::testing {
namespace {

TEST(ProgramUpdateCheck, AnswersFromTheConfiguredEndpointAndDownloadsNothing) {
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
    UpdateService service;
    const SigningKey key = SigningKey::generate();
    // Points the program at the local update endpoint.
    ScopedEnv environment;
    environment.set("QUILLON_UPDATE_ENDPOINT", service.endpoint());
    environment.set("QUILLON_UPDATE_PUBKEY", key.public_key_base64());
    environment.set("QUILLON_CA_FILE", service.ca_file().string());
    AppDriver app;
    auto started = app.start();
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(app.wait_for_bridge());

    struct Case {
        const char* published;
        nlohmann::json answer;
    };
    const Case cases[] = {
        {"0.2.9", "Already up to date"},
        {"0.2.8", "Already up to date"},
        {"0.2.10", "Update available: 0.2.10"},
    };
    for (const auto& c : cases) {
        service.publish(c.published, "release", key.sign("release"));
        auto answer = app.invoke("check_for_updates");
        ASSERT_TRUE(answer) << c.published << ": " << answer.message();
        EXPECT_TRUE(answer->ok) << c.published << ": " << answer->value;
        EXPECT_EQ(answer->value, c.answer) << c.published;
    }

    service.set_manifest(500, "down");
    auto failed = app.invoke("check_for_updates");
    ASSERT_TRUE(failed) << failed.message();
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->value.get<std::string>().rfind("Update check failed: ", 0), 0u)
        << failed->value;

    // One manifest request per check, and no release file fetched.
    const auto requests = service.https().requests();
    EXPECT_EQ(requests.size(), 4u);
    for (const auto& request : requests)
        EXPECT_EQ(request.target, "/latest.json");
}

} // namespace
} // namespace quillon::testing
