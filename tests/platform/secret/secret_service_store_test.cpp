/*
 * Tests the Secret Service credential store against the keyring of a real test session, and skip
 * unless QUILLON_TEST_SESSION is set. One test writes, replaces and removes a single entry,
 * checking each step through the store and through secret-tool as an outside program. Another
 * checks that saving settings puts the token in the keyring and writes null for it in the JSON
 * file. A death test runs in a child process with a dead bus address and checks that a token is
 * then never written to the file. UseStore swaps the process-wide credential store for one test
 * and puts the previous store back afterwards.
 */
#include "config/settings.h"
#include "platform/linux/secret/secret_service_store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quillon;

namespace {

// Only whether the variable exists counts; its value is never read.
bool in_session() {
    return std::getenv("QUILLON_TEST_SESSION") != nullptr;
}

// Expands to an unbraced if, so it must stand alone as a statement; GTEST_SKIP returns from the
// test body.
#define REQUIRE_SESSION()                                                                          \
    if (!in_session())                                                                             \
    GTEST_SKIP() << "needs the keyring of scripts/test-session"

// What another program sees in the keyring for one entry of ours.
std::string secret_tool_lookup(const std::string& entry) {
    // The entry goes into a shell command unquoted, so it must hold no spaces or shell characters;
    // stderr is discarded, so a missing entry gives "".
    std::string command = "secret-tool lookup application " +
                          std::string(SecretServiceStore::kApplication) + " entry " + entry +
                          " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    // Strips every trailing newline so the output compares equal to the stored secret, e.g.
    // "tok-1\n" becomes "tok-1".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives <temp>/quillon-secret-test-<pid>/<test name>, wiped first so files left by an earlier run
// cannot affect this test.
fs::path fresh_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = fs::temp_directory_path() / ("quillon-secret-test-" + std::to_string(::getpid())) /
               info->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Puts the real store in place for one test.
struct UseStore {
    // set_current hands back the store it replaced; the destructor restores it even when an ASSERT
    // returns early.
    explicit UseStore(CredentialStorePtr store)
        : previous(credential_store::set_current(std::move(store))) {}
    ~UseStore() { credential_store::set_current(std::move(previous)); }
    CredentialStorePtr previous;
};

} // namespace

TEST(SecretServiceStore, StoresReplacesAndRemovesOneEntry) {
    REQUIRE_SESSION();
    SecretServiceStore store("test-roundtrip");
    EXPECT_TRUE(store.reachable());
    // Clears any entry left by an interrupted run; as the last line shows, removing a missing
    // entry still succeeds.
    ASSERT_TRUE(store.remove());
    auto none = store.read();
    ASSERT_TRUE(none) << none.message();
    EXPECT_EQ(*none, std::nullopt);

    // The second secret replaces the first and checks that non-ASCII bytes survive both the store
    // and secret-tool.
    for (const char* secret : {"tok-1", "tok-2 ünïcode"}) {
        auto written = store.write(secret);
        ASSERT_TRUE(written) << written.message();
        EXPECT_EQ(secret_tool_lookup("test-roundtrip"), secret);
        auto read = store.read();
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(*read, secret);
    }

    ASSERT_TRUE(store.remove());
    EXPECT_EQ(secret_tool_lookup("test-roundtrip"), "");
    EXPECT_EQ(*store.read(), std::nullopt);
    EXPECT_TRUE(store.remove()) << "removing nothing is no failure";
}

TEST(SecretServiceStore, SettingsKeepTheTokenInTheKeyringAndNullInTheFile) {
    REQUIRE_SESSION();
    UseStore use(std::make_shared<SecretServiceStore>());
    fs::path path = fresh_dir() / "settings.json";

    AppSettings signed_in;
    signed_in.desktop_token = "service-token-42";
    signed_in.user_name = "Ada";
    auto saved = signed_in.save_to_file(path);
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(secret_tool_lookup(SecretServiceStore::kTokenEntry), "service-token-42");
    // The token must appear nowhere in the file's bytes, and its field must be written as JSON
    // null.
    EXPECT_EQ(read_bytes(path).find("service-token-42"), std::string::npos);
    EXPECT_NE(read_bytes(path).find("\"desktop_token\": null"), std::string::npos);

    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(*loaded, signed_in);

    ASSERT_TRUE(settings::update(path, [](AppSettings& s) { s.desktop_token.reset(); }));
    EXPECT_EQ(secret_tool_lookup(SecretServiceStore::kTokenEntry), "");
    EXPECT_EQ(AppSettings::load_from_file(path)->desktop_token, std::nullopt);
}

// Runs in a fresh copy of this program, whose session bus address leads nowhere.
TEST(SecretServiceStoreDeathTest, WithoutAServiceNothingIsWrittenInTheClear) {
    REQUIRE_SESSION();
    // In threadsafe style the child re-runs the binary up to this statement, so its setenv never
    // touches the parent's bus address.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path path = fresh_dir() / "settings.json";
    // Each exit code names the failed check: 2 service reachable, 3 save succeeded or gave another
    // message, 4 file written, 5 signed-out save failed, 6 load failed or found a token.
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-bus", 1);
            UseStore use(std::make_shared<SecretServiceStore>());
            SecretServiceStore probe;
            if (probe.reachable())
                std::_Exit(2);
            AppSettings s;
            s.desktop_token = "never-in-clear";
            auto saved = s.save_to_file(path);
            if (saved || saved.message().find("No system keyring") == std::string::npos)
                std::_Exit(3);
            if (fs::exists(path))
                std::_Exit(4);
            // Signed out, settings still save, and a load reports no token.
            s.desktop_token.reset();
            if (!s.save_to_file(path))
                std::_Exit(5);
            auto loaded = AppSettings::load_from_file(path);
            if (!loaded || loaded->desktop_token)
                std::_Exit(6);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
