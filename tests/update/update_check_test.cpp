/*
 * Tests the update check on its own. Each test sets the fixture service's manifest or state, or
 * the config, then calls check_for_updates on the result of ReleaseUpdater::create(config). It
 * compares the answer text, or the failure message's prefix. The cases cover version ordering,
 * what is logged, manifest forms and faults, an unreachable or untrusted endpoint, and an updater
 * that cannot be created. A separate test covers expand_endpoint's placeholders.
 */
#include "log/logging.h"
#include "update_test_support.h"

namespace quillon::testing {
namespace {

TEST_F(UpdaterTest, CheckComparesSemanticVersions) {
    struct Case {
        std::string running;
        std::string published;
        std::string answer;
    };
    // Worked orderings: 0.2.10 beats 0.2.9 numerically, not as text. 0.3.0-beta.1 ranks below
    // 0.3.0, and beta.11 above beta.2. A build suffix counts as an update here. A leading "v" is
    // dropped in the answer.
    const Case cases[] = {
        {"0.2.9", "0.2.9", "Already up to date"},
        {"0.2.9", "0.2.8", "Already up to date"},
        {"0.2.9", "0.2.10", "Update available: 0.2.10"},
        {"0.2.9", "0.3.0-beta.1", "Update available: 0.3.0-beta.1"},
        {"0.3.0", "0.3.0-beta.1", "Already up to date"},
        {"0.3.0-beta.1", "0.3.0-beta.2", "Update available: 0.3.0-beta.2"},
        {"0.3.0-beta.2", "0.3.0-beta.11", "Update available: 0.3.0-beta.11"},
        {"0.2.9", "0.2.9+build.7", "Update available: 0.2.9+build.7"},
        {"0.2.9", "v1.0.0", "Update available: 1.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running + " against " + c.published);
        // Sets the running version before create, since the updater is built from config.
        config.current_version = *app_config::SemanticVersion::parse(c.running);
        service.publish(c.published, "file", key.sign("file"));
        auto answer = update::check_for_updates(update::ReleaseUpdater::create(config));
        ASSERT_TRUE(answer) << answer.message();
        EXPECT_EQ(*answer, c.answer);
    }
    // Checking downloads nothing and replaces nothing.
    for (const auto& request : service.https().requests())
        EXPECT_EQ(request.target, "/latest.json");
    expect_untouched();
}

TEST_F(UpdaterTest, CheckLogsWhatItAnswers) {
    auto capture = logging::start_capture();
    service.publish("0.2.10", "file", key.sign("file"));
    ASSERT_TRUE(update::check_for_updates(update::ReleaseUpdater::create(config)));
    // Stopping the server makes the second check fail, which yields the error line.
    service.https().stop();
    ASSERT_FALSE(update::check_for_updates(update::ReleaseUpdater::create(config)));
    logging::stop_capture(capture);

    std::vector<std::string> lines;
    // Keeps only the library's records. Each check logs a start line and then its answer, so two
    // checks give four lines.
    for (const auto& r : capture->records())
        if (r.target == "quillon_lib")
            lines.push_back((r.level == logging::Level::Error ? "E " : "I ") + r.message);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "I Checking for updates...");
    EXPECT_EQ(lines[1], "I Update available: 0.2.10");
    EXPECT_EQ(lines[2], "I Checking for updates...");
    EXPECT_EQ(lines[3].rfind("E Update check failed: ", 0), 0u) << lines[3];
}

TEST_F(UpdaterTest, ManifestFormsAndFaults) {
    const std::string good_entry = R"({"url":"https://x/f","signature":"c2ln"})";
    struct Case {
        const char* what;
        int status;
        std::string manifest;
        std::string answer; // begins with
    };
    // The manifest may hold a per-platform entry under "platforms" keyed "linux-x86_64", or url
    // and signature at top level. Each other case expects its own failure text.
    const Case cases[] = {
        {"platforms", 200, R"({"version":"0.3.0","platforms":{"linux-x86_64":)" + good_entry + "}}",
         "Update available: 0.3.0"},
        {"url and signature directly", 200,
         R"({"version":"0.3.0","notes":"n","pub_date":"d","url":"https://x/f","signature":"s"})",
         "Update available: 0.3.0"},
        {"no entry for this platform", 200,
         R"({"version":"0.3.0","platforms":{"darwin-aarch64":)" + good_entry + "}}",
         "Update check failed: the update manifest has no release for linux-x86_64"},
        {"download in clear", 200, R"({"version":"0.3.0","url":"http://x/f","signature":"s"})",
         "Update check failed: the update manifest's download address is not an https://"},
        {"no signature", 200, R"({"version":"0.3.0","url":"https://x/f"})",
         "Update check failed: the update manifest has no \"signature\""},
        {"version not semantic", 200, R"({"version":"three","url":"https://x/f","signature":"s"})",
         "Update check failed: the update manifest's version is not a semantic version"},
        {"not JSON", 200, "<html>", "Update check failed: the update manifest is not a JSON"},
        {"status 404", 404, "{}",
         "Update check failed: the update endpoint answered with status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.set_manifest(c.status, c.manifest);
        auto answer = update::check_for_updates(update::ReleaseUpdater::create(config));
        // Some cases succeed and some fail, so the text compared is the answer or the failure
        // message.
        const std::string& text = answer ? *answer : answer.message();
        EXPECT_EQ(text.rfind(c.answer, 0), 0u) << text;
    }
}

TEST_F(UpdaterTest, UnreachableEndpointIsACheckFailure) {
    service.https().stop();
    auto answer = update::check_for_updates(update::ReleaseUpdater::create(config));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message().rfind("Update check failed: ", 0), 0u) << answer.message();
}

TEST_F(UpdaterTest, EndpointWithAnUntrustedCertificateIsACheckFailure) {
    // Without the fixture's CA file, the service's certificate is not trusted and the connection
    // fails.
    config.ca_file.reset();
    auto answer = update::check_for_updates(update::ReleaseUpdater::create(config));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message().rfind("Update check failed: ", 0), 0u) << answer.message();
}

TEST_F(UpdaterTest, UpdaterThatCannotBeBuiltSaysWhy) {
    struct Case {
        std::string endpoint;
        std::string pubkey;
    };
    // The first case has an http endpoint; the second has a pubkey that create rejects.
    const Case cases[] = {{"http://releases.example/latest.json", key.public_key_base64()},
                          {service.endpoint(), "bm90IGEga2V5"}};
    for (const auto& c : cases) {
        config.endpoint = c.endpoint;
        config.pubkey = c.pubkey;
        auto answer = update::check_for_updates(update::ReleaseUpdater::create(config));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.message().rfind("Failed to create updater: ", 0), 0u) << answer.message();
    }
    // Creation fails before any request, so the service saw none.
    EXPECT_TRUE(service.https().requests().empty());
}

TEST(ExpandEndpoint, FillsPlaceholdersAlsoPercentEncoded) {
    // {{target}}, {{arch}} and {{current_version}} become linux, x86_64 and the version. The same
    // works in percent-encoded braces, and an address without placeholders stays as it is.
    EXPECT_EQ(update::expand_endpoint("https://u/{{target}}/{{arch}}/{{current_version}}", "0.2.9"),
              "https://u/linux/x86_64/0.2.9");
    EXPECT_EQ(update::expand_endpoint("https://u/%7B%7Bcurrent_version%7D%7D", "0.2.9"),
              "https://u/0.2.9");
    EXPECT_EQ(update::expand_endpoint("https://u/latest.json", "0.2.9"), "https://u/latest.json");
}

} // namespace
} // namespace quillon::testing
