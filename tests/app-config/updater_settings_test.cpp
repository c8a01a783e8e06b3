/*
 * Checks the updater's built-in endpoint and public key, the overrides from
 * QUILLON_UPDATE_ENDPOINT and QUILLON_UPDATE_PUBKEY, and the base64 helpers. The committed key
 * file is read from the source tree and must match the embedded copy, and its base64 form is what
 * updater_settings() reports. ScopedEnv sets a variable for one scope. The warning test captures
 * log output to confirm that each rejected override falls back to the built-in value with one
 * warning.
 */
#include "app-config/updater_settings.h"
#include "fixtures/scoped_env.h"
#include "log/logging.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <vector>

namespace quillon::app_config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Reads the whole file in binary mode, so the trailing newline and exact byte count are kept.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UpdaterKey, BuiltInKeyIsThe152CharacterFormOfTheCommittedFile) {
    const std::string file = read_text(fs::path(QUILLON_SOURCE_DIR) / "app-config/updater.pub");
    EXPECT_EQ(built_in_pubkey_file(), file);
    ASSERT_EQ(file.size(), 114u);
    EXPECT_EQ(file.find('\n'), 56u);
    EXPECT_EQ(file.back(), '\n');
    // Base64 turns each 3 bytes into 4 characters: 114 bytes make 38 groups, which gives 152
    // characters with no padding.
    const std::string pubkey = base64_encode(file);
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(check_minisign_pubkey(pubkey)) << check_minisign_pubkey(pubkey).message();
    ::unsetenv("QUILLON_UPDATE_PUBKEY");
    EXPECT_EQ(updater_settings().pubkey, pubkey);
}

TEST(UpdaterKey, MalformedKeysAreRefused) {
    const std::string file(built_in_pubkey_file());
    std::string other_id = file;
    // Choosing between 'A' and 'B' guarantees the byte changes, whatever it held before.
    other_id[55] = other_id[55] == 'A' ? 'B' : 'A'; // the comment names another id
    std::string not_ed = file;
    not_ed[57] = 'X'; // the record's algorithm tag
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not base64", std::string(152, '!')},
        {"cut short", base64_encode(file).substr(0, 148)},
        {"other id", base64_encode(other_id)},
        {"not Ed25519", base64_encode(not_ed)},
        {"no comment", base64_encode(file.substr(57))},
    };
    // "cut short" keeps 148 of the 152 characters. "no comment" keeps only the bytes from index 57
    // onward, dropping everything up to and including the first newline.
    for (const auto& c : cases)
        EXPECT_FALSE(check_minisign_pubkey(c.text)) << c.what;
}

TEST(UpdaterSettings, BuiltInEndpointIsHttps) {
    ::unsetenv("QUILLON_UPDATE_ENDPOINT");
    EXPECT_TRUE(updater_settings().endpoint.starts_with("https://"));
    EXPECT_EQ(updater_settings().endpoint, built_in_update_endpoint());
}

TEST(UpdaterSettings, EnvironmentOverrides) {
    ScopedEnv endpoint("QUILLON_UPDATE_ENDPOINT", "https://127.0.0.1:8443/latest.json");
    EXPECT_EQ(updater_settings().endpoint, "https://127.0.0.1:8443/latest.json");

    // A key made by minisign itself, as a test of the updater would make one.
    const fs::path dir = fs::temp_directory_path() / ("quillon-key-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string command = "minisign -G -W -f -p " + (dir / "k.pub").string() + " -s " +
                                (dir / "k.key").string() + " >/dev/null 2>&1";
    // A nonzero status means minisign failed or is absent. The directory is removed before
    // skipping, so no key files are left behind.
    if (std::system(command.c_str()) != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "minisign is not installed";
    }
    // The key is read before the directory is removed. It is also declared before the ScopedEnv,
    // so the c_str() pointer stays valid while the variable is set.
    const std::string key = base64_encode(read_text(dir / "k.pub"));
    fs::remove_all(dir);
    ScopedEnv pubkey("QUILLON_UPDATE_PUBKEY", key.c_str());
    EXPECT_EQ(updater_settings().pubkey, key);
}

TEST(UpdaterSettings, UnsafeOrMalformedOverridesAreIgnoredWithAWarning) {
    // Capture starts before the overrides are set and stops after their scope ends, so both
    // warnings from updater_settings() are recorded.
    auto capture = logging::start_capture();
    {
        ScopedEnv endpoint("QUILLON_UPDATE_ENDPOINT", "http://updates.example/latest.json");
        ScopedEnv pubkey("QUILLON_UPDATE_PUBKEY", "not-a-key");
        const auto settings = updater_settings();
        EXPECT_EQ(settings.endpoint, built_in_update_endpoint());
        EXPECT_EQ(settings.pubkey, base64_encode(built_in_pubkey_file()));
    }
    logging::stop_capture(capture);
    const auto messages = capture->messages();
    // There must be one warning per rejected variable, with the endpoint's warning first.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              "QUILLON_UPDATE_ENDPOINT ignored: the update endpoint must be an https:// address");
    EXPECT_TRUE(messages[1].starts_with("QUILLON_UPDATE_PUBKEY ignored: ")) << messages[1];
}

TEST(Base64, RoundTripsAndRefusesBadText) {
    const std::vector<std::string> texts{"",     "f",     "fo",     "foo",
                                         "foob", "fooba", "foobar", std::string("\0\xff", 2)};
    // These inputs cover every length remainder modulo 3, and so every padding case, plus the
    // bytes 0x00 and 0xff. value_or("?") turns a failed decode into a visible mismatch.
    for (const std::string& text : texts)
        EXPECT_EQ(base64_decode(base64_encode(text)).value_or("?"), text);
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    // These are refused: a group of 3 characters with no padding, '=' inside or at the start of a
    // group, three '=' in one group, and data after padding.
    for (const char* bad : {"Zm8", "Zm=8", "=Zm8", "Z===", "Zm8=Zm8="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

} // namespace
} // namespace quillon::app_config
