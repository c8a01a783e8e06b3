// The bridge's account and update commands as the dispatcher runs them, with the service host
// and CA file taken from the environment as in the program.

#include "account_test_support.h"
#include "fixtures/fake_app_handle.h"
#include "lib/account/desktop_auth.h"
#include "lib/command_dispatcher.h"

#include <cstdlib>

namespace quillon::testing {
namespace {

// One command's reply: whether it succeeded, the text exactly as the page receives it, and that
// text parsed as JSON, so tests can check the key order as well as the values.
struct Answer {
    bool ok = false;
    nlohmann::json value;
    std::string text; // as the shell hands it to the page
};

class AccountCommandsTest : public AccountServiceTest {
protected:
    void SetUp() override {
        AccountServiceTest::SetUp();
        setenv("QUILLON_SERVICE_HOST", ("127.0.0.1:" + std::to_string(service.port())).c_str(), 1);
        setenv("QUILLON_CA_FILE", service.ca_file().c_str(), 1);
        app = std::make_shared<FakeAppHandle>(dir);
    }
    // Removes both variables so that they do not carry over into later tests.
    void TearDown() override {
        unsetenv("QUILLON_SERVICE_HOST");
        unsetenv("QUILLON_CA_FILE");
    }

    // Every command gets a context holding the shared fake app and a null second member. The
    // resolver records the outcome and parses the text, so a reply that is not valid JSON throws
    // here. An unknown command fails the EXPECT but still returns the default Answer, with ok
    // false.
    Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        Answer answer;
        // Asynchronous commands run in place, so the answer is there when dispatch returns.
        CommandDispatcher dispatcher([](std::string, std::function<void()> work) { work(); });
        bool handled = dispatcher.dispatch(
            command, args,
            [this] {
                return CommandContext{app, nullptr};
            },
            shell::CommandResolver([&answer](bool ok, shell::ReplyValue value) {
                answer.ok = ok;
                answer.text = value.text();
                answer.value = nlohmann::json::parse(answer.text);
            }));
        EXPECT_TRUE(handled) << command;
        return answer;
    }

    std::shared_ptr<FakeAppHandle> app;
};

// Each name must have a body in the process-wide registry, or the dispatcher would have nothing to
// run for it.
TEST_F(AccountCommandsTest, EveryAccountCommandHasABody) {
    for (const char* name :
         {"request_otp", "verify_otp", "get_user_info", "fetch_vocabulary", "push_vocabulary",
          "start_desktop_auth", "cancel_desktop_auth", "check_for_updates"})
        EXPECT_TRUE(CommandRegistry::instance().has_body(name)) << name;
}

TEST_F(AccountCommandsTest, VerifyOtpThenGetUserInfoTalkToTheConfiguredService) {
    // The token comes back only in the set-auth-token header; the last check shows that
    // get_user_info then sends it as a Bearer token. The verify reply takes its phone from the
    // arguments.
    service.script("POST", "/api/auth/phone-number/verify",
                   {200, {{"set-auth-token", "tok"}}, R"({"user":{"name":"Ann"}})"});
    service.script("GET", "/api/user/me", {200, {}, R"({"user":{"name":"Ann","email":"a@x"}})"});
    auto verified = call("verify_otp", {{"phone", "+1"}, {"code", "42"}});
    ASSERT_TRUE(verified.ok) << verified.value;
    // The reply texts keep their keys in the commands' own order.
    EXPECT_EQ(verified.text, R"({"name":"Ann","phone":"+1"})");

    auto info = call("get_user_info");
    ASSERT_TRUE(info.ok) << info.value;
    // The service sends no image, and the reply still carries the key, as null.
    EXPECT_EQ(info.text, R"({"name":"Ann","email":"a@x","image":null})");
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer tok");
}

TEST_F(AccountCommandsTest, CommandErrorsReachThePageAsText) {
    // An error reaches the page as a JSON string, so the parsed value equals the plain message.
    auto info = call("get_user_info");
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.value, "Not logged in");

    service.script("POST", "/api/auth/phone-number/send-otp", {400, {}, R"({"message":"Bad"})"});
    auto sent = call("request_otp", {{"phone", "+1"}});
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(sent.value, "Bad");

    auto missing = call("request_otp");
    EXPECT_FALSE(missing.ok); // the argument error of the bridge
}

TEST_F(AccountCommandsTest, VocabularyCommands) {
    // store_token gets no first value and the word list {"local"}; both commands answer from that,
    // and no request reaches the service.
    store_token(std::nullopt, {"local"});
    auto fetched = call("fetch_vocabulary");
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.value, nlohmann::json({"local"}));
    auto pushed = call("push_vocabulary", {{"words", {"a"}}});
    ASSERT_TRUE(pushed.ok);
    EXPECT_TRUE(pushed.value.is_null());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountCommandsTest, CancelDesktopAuthSetsTheFlag) {
    // AUTH_CANCEL is process-wide, so it is lowered first, so that only this command can have
    // raised it.
    account::AUTH_CANCEL = false;
    auto answer = call("cancel_desktop_auth");
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_TRUE(account::AUTH_CANCEL.load());
}

TEST_F(AccountCommandsTest, CheckForUpdatesBeforeTheUpdaterIsRegistered) {
    auto answer = call("check_for_updates");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Failed to create updater: the updater service is not registered");
}

} // namespace
} // namespace quillon::testing
