/*
 * Checks release signatures from end to end. Each fixture test publishes a release on the local
 * service with a given signature, builds a fresh ReleaseUpdater, checks and then downloads and
 * installs. It then asserts either that the program file now holds the release or that the folder
 * is untouched. The last test signs with the minisign command-line tool and calls parse_public_key
 * and verify directly.
 */
#include "app-config/updater_settings.h"
#include "update_test_support.h"

#include <cstdlib>

namespace quillon::testing {
namespace {

using Form = SigningKey::Form;

TEST_F(UpdaterTest, GoodSignatureInstallsTheRelease) {
    // Both signing forms must verify, so the loop runs the whole install once per form.
    for (Form form : {Form::Prehashed, Form::Whole}) {
        SCOPED_TRACE(form == Form::Prehashed ? "pre-hashed" : "whole file");
        // The previous iteration replaced the program, so the old one is written back first.
        write_program(program, old_program);
        // The release bytes differ per form, so a file left from the first pass cannot satisfy the
        // second.
        const std::string release = "new program " + std::to_string(static_cast<int>(form));
        service.publish("0.3.0", release, key.sign(release, form));
        auto u = updater();
        auto offered = u.check();
        // The check must succeed and also offer a release. An empty offer would mean nothing newer
        // was found.
        ASSERT_TRUE(offered && *offered);
        std::vector<std::string> events;
        auto installed = u.download_and_install(
            **offered, [&](const nlohmann::json& e) { events.push_back(e["event"]); });
        ASSERT_TRUE(installed) << installed.message();
        EXPECT_EQ(read_file(program), release);
        // The installed file keeps the 0755 mode that write_program gave the old one.
        EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
        EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    }
}

TEST_F(UpdaterTest, BadOrMissingSignatureReplacesNothing) {
    const std::string release = "new program";
    const SigningKey other = SigningKey::generate();
    std::string altered_comment = key.sign(release);
    // Changes only the trusted comment, which is not the file itself. Verification must then fail
    // on the comment. The 11 is the length of "timestamp:0".
    altered_comment.replace(altered_comment.find("timestamp:0"), 11, "timestamp:1");
    struct Case {
        const char* what;
        std::string served;
        std::string signature;
        std::string error; // contained in the message
    };
    // In each case the message must carry the shared prefix and contain the case's error text. A
    // key carrying our key's id gets past the id match and fails at the signature itself.
    const Case cases[] = {
        {"tampered file", release + "!", key.sign(release), "does not match"},
        {"another key", release, other.sign(release), "another key"},
        {"forged key with our id", release, other.with_id_of(key).sign(release), "does not match"},
        {"altered trusted comment", release, altered_comment, "trusted comment"},
        {"empty signature", release, "", "minisign format"},
        {"garbage", release, "untrusted comment: x\nAAAA\n", "minisign format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.publish("0.3.0", c.served, c.signature);
        auto u = updater();
        auto offered = u.check();
        ASSERT_TRUE(offered && *offered);
        auto installed = u.download_and_install(**offered, nullptr);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.message().rfind("The update's signature is not valid: ", 0), 0u)
            << installed.message();
        EXPECT_NE(installed.message().find(c.error), std::string::npos) << installed.message();
        expect_untouched();
    }
}

TEST_F(UpdaterTest, DownloadThatFailsReplacesNothing) {
    service.publish("0.3.0", "x", key.sign("x"));
    auto u = updater();
    auto offered = u.check();
    ASSERT_TRUE(offered && *offered);
    // Overrides the download address after the check, so the manifest is served normally and only
    // the file fetch gets 404.
    service.https().script("GET", "/download/quillon-0.3.0", {404, {}, ""});
    auto installed = u.download_and_install(**offered, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message().rfind("Failed to download the update: ", 0), 0u)
        << installed.message();
    expect_untouched();
}

// Signatures made by the minisign tool itself, so the format stays the tool's and not only
// our own idea of it.
TEST(MinisignTool, SignaturesVerify) {
    // Skips the test when minisign is not on PATH.
    if (std::system("command -v minisign > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "minisign is not installed";
    auto dir = make_temp_dir("quillon-minisign");
    auto run = [&](const std::string& command) {
        return std::system(("cd " + dir.string() + " && " + command + " > /dev/null 2>&1").c_str());
    };
    // -G makes a key pair, and -W makes it without a password, so no prompt blocks the test.
    ASSERT_EQ(run("minisign -G -W -p key.pub -s key.sec"), 0);
    std::ofstream(dir / "file", std::ios::binary) << "release bytes";
    ASSERT_EQ(run("minisign -S -s key.sec -m file -x file.minisig"), 0);

    auto key = update::parse_public_key(read_file(dir / "key.pub"));
    ASSERT_TRUE(key) << key.message();
    const std::string signature = read_file(dir / "file.minisig");
    EXPECT_TRUE(update::verify(*key, signature, "release bytes"));
    EXPECT_FALSE(update::verify(*key, signature, "release bytez"));
    // verify also accepts the whole signature file base64-encoded.
    auto in_base64 = update::verify(*key, app_config::base64_encode(signature), "release bytes");
    EXPECT_TRUE(in_base64) << in_base64.message();
}

} // namespace
} // namespace quillon::testing
