/*
 * Tests the account REST calls against AccountServiceTest's local HTTPS service. Its scripted
 * replies fix the status, headers and body per method and path, and its request log shows exactly
 * what was sent. Most tests are tables that re-save settings before each row. They check both the
 * call's result or error text and what ends up in settings and the fake keyring. The last tests
 * cover a service that never answers, a certificate outside the given CA, and a settings file
 * broken mid-request through a TCP relay.
 */
#include "account_test_support.h"
#include "tcp_relay.h"

#include <fstream>
#include <unistd.h>

namespace quillon::testing {
namespace {

using Reply = HttpsService::Reply;
using Json = nlohmann::json;

// Keys come out sorted with no spaces, so the expected request bodies in later tests are written
// in sorted-key order.
TEST(RequestBody, IsCompactWithSortedKeys) {
    EXPECT_EQ(account::request_body({{"phoneNumber", "+1 555"}, {"code", "12"}}),
              R"({"code":"12","phoneNumber":"+1 555"})");
    EXPECT_EQ(account::request_body({{"words", {"a", "b c"}}}), R"({"words":["a","b c"]})");
}

// to_json keeps the order name, email, image, unlike request_body. An absent image becomes null,
// while an empty one stays an empty string.
TEST(UserInfoJson, KeepsKeyOrderAndWritesAbsentImageAsNull) {
    EXPECT_EQ(account::to_json({"Ann", "a@x", std::nullopt}).dump(),
              R"({"name":"Ann","email":"a@x","image":null})");
    EXPECT_EQ(account::to_json({"", "", ""}).dump(), R"({"name":"","email":"","image":""})");
}

using GetUserInfoTest = AccountServiceTest;

// Without a stored token the call fails before connecting, so the service's request log stays
// empty.
TEST_F(GetUserInfoTest, WithoutTokenFailsAndSendsNothing) {
    store_token(std::nullopt);
    auto info = account::get_user_info(options, settings_file);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message(), "Not logged in");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(GetUserInfoTest, SendsTheStoredTokenAsBearer) {
    // Each round re-saves the token and re-scripts the reply, and only the latest request's header
    // is checked.
    for (std::string token : {"tok-1", ""}) {
        store_token(token);
        service.script("GET", "/api/user/me", {200, {}, "{}"});
        ASSERT_TRUE(account::get_user_info(options, settings_file));
        auto sent = service.requests().back().header("Authorization");
        ASSERT_TRUE(sent);
        // An empty token is still a token: the header is "Bearer " with nothing after it.
        EXPECT_EQ(*sent, "Bearer " + token);
    }
}

// 401 and 500 both fail with the same fixed text, whatever the body. On 200, a null or absent name
// or email reads as empty. image stays nullopt when it is absent or is a number, but an empty text
// stays empty.
TEST_F(GetUserInfoTest, MapsReplies) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<account::UserInfo> expected; // nullopt: fails
        std::string error;
    };
    const Case cases[] = {
        {"401 whatever the body", 401, R"({"user":{"name":"Ann"}})", std::nullopt,
         "Failed to fetch user info"},
        {"500", 500, "", std::nullopt, "Failed to fetch user info"},
        {"all fields", 200, R"({"user":{"name":"Ann","email":"a@x","image":"https://i/p.png"}})",
         account::UserInfo{"Ann", "a@x", "https://i/p.png"}, ""},
        {"null name, empty image", 200, R"({"user":{"name":null,"email":"a@x","image":""}})",
         account::UserInfo{"", "a@x", ""}, ""},
        {"empty object", 200, "{}", account::UserInfo{"", "", std::nullopt}, ""},
        {"image a number", 200, R"({"user":{"email":"a@x","image":7}})",
         account::UserInfo{"", "a@x", std::nullopt}, ""},
    };
    store_token("tok");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.script("GET", "/api/user/me", {c.status, {}, c.body});
        auto info = account::get_user_info(options, settings_file);
        if (!c.expected) {
            ASSERT_FALSE(info);
            EXPECT_EQ(info.message(), c.error);
            continue;
        }
        ASSERT_TRUE(info) << info.message();
        EXPECT_EQ(info->name, c.expected->name);
        EXPECT_EQ(info->email, c.expected->email);
        EXPECT_EQ(info->image, c.expected->image);
    }
}

// A 200 whose body is not JSON fails with the decoder's message. It lacks the "Network error: "
// prefix that transport failures carry.
TEST_F(GetUserInfoTest, SuccessBodyThatIsNotJsonFailsWithTheDecodeError) {
    store_token("tok");
    service.script("GET", "/api/user/me", {200, {}, "<html>"});
    auto info = account::get_user_info(options, settings_file);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message().rfind("Network error: ", 0), std::string::npos) << info.message();
    EXPECT_NE(info.message().find("decoding"), std::string::npos) << info.message();
}

// A token with a line feed cannot go into a header, so the call fails as a network error before
// any request reaches the service.
TEST_F(GetUserInfoTest, TokenThatNoHeaderCanCarryIsANetworkError) {
    store_token("line\nbreak");
    auto info = account::get_user_info(options, settings_file);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message().rfind("Network error: ", 0), 0u) << info.message();
    EXPECT_TRUE(service.requests().empty());
}

using VerifyOtpTest = AccountServiceTest;

// verify_otp sends no Authorization even when a token is stored. code precedes phoneNumber in the
// body because keys are sorted.
TEST_F(VerifyOtpTest, SendsCodeAndPhoneWithoutToken) {
    store_token("old");
    service.script("POST", "/api/auth/phone-number/verify", {200, {}, "{}"});
    ASSERT_TRUE(account::verify_otp(options, settings_file, "+1 555", "123456"));
    auto request = service.requests().at(0);
    EXPECT_EQ(request.body, R"({"code":"123456","phoneNumber":"+1 555"})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.header("Authorization"));
}

// The token comes only from the set-auth-token header, matched in any case, and the first of two
// wins. A value with a tab is kept. A value with a byte above 0x7E is dropped and, like a missing
// header, clears the stored token. The phone is the user's phoneNumber if given, otherwise the
// number sent. The stored image and prompt words are kept.
TEST_F(VerifyOtpTest, StoresTheAccountOfASuccessReply) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::optional<std::string> token;
        std::optional<std::string> name;
        std::string phone;
    };
    const Case cases[] = {
        {"header and user",
         {{"set-auth-token", "tok-1"}},
         R"({"user":{"name":"Ann","phoneNumber":"+44"}})",
         "tok-1",
         "Ann",
         "+44"},
        {"header name in other case, with a tab",
         {{"Set-Auth-Token", "a\tb"}},
         "{}",
         "a\tb",
         std::nullopt,
         "+1 555"},
        {"no header signs out", {}, R"({"user":{"name":"Ann"}})", std::nullopt, "Ann", "+1 555"},
        {"byte above 0x7E",
         {{"set-auth-token", "caf\xC3\xA9"}},
         "{}",
         std::nullopt,
         std::nullopt,
         "+1 555"},
        {"first of two headers",
         {{"set-auth-token", "one"}, {"set-auth-token", "two"}},
         "{}",
         "one",
         std::nullopt,
         "+1 555"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppSettings before;
        before.desktop_token = "old";
        before.user_image = "https://i/p.png";
        before.prompt_words = {"kept"};
        store_settings(before);
        service.script("POST", "/api/auth/phone-number/verify", {200, c.headers, c.body});
        auto result = account::verify_otp(options, settings_file, "+1 555", "1");
        ASSERT_TRUE(result) << result.message();
        // The result is compared after parsing, so key order is checked separately by requiring
        // name as the first key.
        Json expected = {{"name", c.name ? Json(*c.name) : Json(nullptr)}, {"phone", c.phone}};
        EXPECT_EQ(Json::parse(result->dump()), expected);
        EXPECT_EQ(result->begin().key(), "name");
        auto after = stored();
        EXPECT_EQ(after.desktop_token, c.token);
        EXPECT_EQ(keyring->secret(), c.token);
        EXPECT_EQ(after.user_name, c.name);
        EXPECT_EQ(after.user_phone, c.phone);
        EXPECT_EQ(after.user_image, "https://i/p.png");
        EXPECT_EQ(after.prompt_words, std::vector<std::string>{"kept"});
    }
}

// The error text is a text message field if present, then the error field, and otherwise "Invalid
// code", as for an HTML page or an empty body. The stored token is untouched in every row.
TEST_F(VerifyOtpTest, FailureRepliesGiveMessageThenErrorThenInvalidCode) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"error only", 400, R"({"error":"Code expired"})", "Code expired"},
        {"message before error", 400, R"({"message":"Wrong code","error":"E"})", "Wrong code"},
        {"message not a text", 400, R"({"message":1,"error":"E"})", "E"},
        {"HTML page", 502, "<html><body>Bad gateway</body></html>", "Invalid code"},
        {"empty body", 401, "", "Invalid code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store_token("old");
        service.script("POST", "/api/auth/phone-number/verify", {c.status, {}, c.body});
        auto result = account::verify_otp(options, settings_file, "+1", "1");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), c.error);
        EXPECT_EQ(stored().desktop_token, "old"); // nothing saved
    }
}

// A header token on a 200 whose body cannot be parsed is not saved.
TEST_F(VerifyOtpTest, SuccessBodyThatIsNotJsonSavesNothing) {
    store_token("old");
    service.script("POST", "/api/auth/phone-number/verify",
                   {200, {{"set-auth-token", "new"}}, "not json"});
    auto result = account::verify_otp(options, settings_file, "+1", "1");
    ASSERT_FALSE(result);
    EXPECT_EQ(stored().desktop_token, "old");
}

// When the keyring refuses the write, a successful reply still makes the call fail with the save's
// message.
TEST_F(VerifyOtpTest, SaveFailureIsTheError) {
    store_token("old");
    keyring->set_refusing();
    service.script("POST", "/api/auth/phone-number/verify", {200, {{"set-auth-token", "n"}}, "{}"});
    auto result = account::verify_otp(options, settings_file, "+1", "1");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.message().empty());
}

using RequestOtpTest = AccountServiceTest;

// Only the 200 row succeeds, and its body is never parsed. A failure uses a text message field if
// there is one, otherwise the raw body. So an object-valued message comes back as the whole JSON
// text, and an empty body as an empty message.
TEST_F(RequestOtpTest, MapsReplies) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<std::string> error; // nullopt: succeeds
    };
    const Case cases[] = {
        {"success, body not read", 200, "not json", std::nullopt},
        {"message", 429, R"({"message":"Too many requests"})", "Too many requests"},
        {"plain text", 500, "Service down", "Service down"},
        {"message an object", 400, R"({"message":{"text":"x"}})", R"({"message":{"text":"x"}})"},
        {"empty body", 400, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.script("POST", "/api/auth/phone-number/send-otp", {c.status, {}, c.body});
        auto sent = account::request_otp(options, "+1 555");
        if (!c.error) {
            EXPECT_TRUE(sent) << sent.message();
        } else {
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.message(), *c.error);
        }
    }
    // Only the first row's request is inspected, since every row sends the same phone number.
    auto request = service.requests().at(0);
    EXPECT_EQ(request.body, R"({"phoneNumber":"+1 555"})");
    EXPECT_FALSE(request.header("Authorization"));
}

using VocabularyTest = AccountServiceTest;

// Only text elements of words are kept, in order and untrimmed. A words value that is not an
// array, or a missing one, stores an empty list. A 500 keeps the local list and still returns
// success.
TEST_F(VocabularyTest, FetchStoresTheTextsOfTheReply) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> local = {"local"};
    const Case cases[] = {
        {"mixed elements", 200, R"({"words":["a",1,null,"b",{"c":1}," a "]})", {"a", "b", " a "}},
        {"words a single text", 200, R"({"words":"a"})", {}},
        {"empty object", 200, "{}", {}},
        {"status 500 keeps the local list", 500, R"({"words":["x"]})", local},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from the same token and local list, so no row sees another row's stored
        // words.
        store_token("tok", local);
        service.script("GET", "/api/vocabulary", {c.status, {}, c.body});
        auto words = account::fetch_vocabulary(options, settings_file);
        ASSERT_TRUE(words) << words.message();
        EXPECT_EQ(*words, c.expected);
        EXPECT_EQ(stored().prompt_words, c.expected);
    }
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer tok");
}

// Without a token the stored list is returned and no request is sent. An unparsable file reads as
// defaults, so the result is an empty list rather than an error.
TEST_F(VocabularyTest, FetchWithoutTokenAnswersLocallyAlsoFromAnUnreadableFile) {
    store_token(std::nullopt, {"w1", "w2"});
    auto words = account::fetch_vocabulary(options, settings_file);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::string>{"w1", "w2"}));

    std::ofstream(settings_file) << "{ broken";
    words = account::fetch_vocabulary(options, settings_file);
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->empty());
    EXPECT_TRUE(service.requests().empty());
}

// The token lives in the desktop's keyring; a settings.json that cannot be read, before or
// during a fetch, falls back to the defaults but must never sign the user out.
TEST_F(VocabularyTest, AnUnreadableSettingsFileDoesNotSignOut) {
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session (scripts/test-session)";
    auto system = make_system_credential_store();
    FakeCredentialStore::Installed system_store{nullptr};
    credential_store::set_current(system);
    struct Cleanup {
        CredentialStorePtr store;
        ~Cleanup() { (void)store->remove(); }
    } cleanup{system};
    // The process id keeps this secret apart from secrets of other test processes sharing the
    // keyring.
    const std::string token = "vocabulary-token-" + std::to_string(getpid());
    // A failed keyring read fails the test but yields no token, so the comparisons that follow
    // still run.
    auto keyring_token = [&] {
        auto read = system->read();
        EXPECT_TRUE(read) << read.message();
        return read ? *read : std::nullopt;
    };

    // Unreadable before the fetch: answered locally, nothing sent, nothing saved.
    store_token(token, {"local"});
    ASSERT_EQ(keyring_token(), token);
    std::ofstream(settings_file) << "{ broken";
    auto words = account::fetch_vocabulary(options, settings_file);
    ASSERT_TRUE(words) << words.message();
    EXPECT_TRUE(words->empty());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(keyring_token(), token);

    // Unreadable while the request is under way: the words are stored over the defaults and
    // the sign-in stays.
    store_token(token, {"local"});
    service.script("GET", "/api/vocabulary", {200, {}, R"({"words":["a","b"]})"});
    // The relay forwards to the service and runs the given action, which breaks the settings file
    // while the request is under way. The base URL is then pointed at the relay.
    TcpRelay relay(service.port(), [&] { std::ofstream(settings_file) << "{ broken"; });
    options.base_url = "https://127.0.0.1:" + std::to_string(relay.port());
    words = account::fetch_vocabulary(options, settings_file);
    ASSERT_TRUE(words) << words.message();
    EXPECT_EQ(*words, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer " + token);
    EXPECT_EQ(keyring_token(), token);
    AppSettings after = stored();
    EXPECT_EQ(after.prompt_words, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(after.desktop_token, token);
}

// Every call here succeeds. Without a token nothing is sent. With a token the words go by PUT
// exactly as given, duplicates and leading blanks included. A 500 or a stopped service does not
// change the result.
TEST_F(VocabularyTest, PushSendsTheWordsAndIgnoresTheOutcome) {
    store_token(std::nullopt);
    ASSERT_TRUE(account::push_vocabulary(options, settings_file, {"a"}));
    EXPECT_TRUE(service.requests().empty());

    store_token("tok");
    for (int status : {200, 500}) {
        service.script("PUT", "/api/vocabulary", {status, {}, "ignored"});
        EXPECT_TRUE(account::push_vocabulary(options, settings_file, {"a", " b", "a"}));
    }
    auto request = service.requests().back();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, R"({"words":["a"," b","a"]})");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");

    service.stop();
    EXPECT_TRUE(account::push_vocabulary(options, settings_file, {"a"}));
}

// Each endpoint accepts and never replies, and the shortened time-outs keep the test short. Every
// call except push_vocabulary fails with a Network error mentioning "timed out". The stored token
// survives the failed verify.
TEST_F(AccountServiceTest, ServiceThatNeverAnswersEndsInTheTimeOut) {
    options.login_timeout = std::chrono::milliseconds(1500);
    options.account_timeout = std::chrono::milliseconds(1000);
    store_token("tok");
    for (const char* path : {"/api/auth/phone-number/send-otp", "/api/auth/phone-number/verify"})
        service.script("POST", path, Reply{200, {}, "", true});
    for (const char* path : {"/api/user/me", "/api/vocabulary"})
        service.script("GET", path, Reply{200, {}, "", true});
    service.script("PUT", "/api/vocabulary", Reply{200, {}, "", true});

    auto expect_timeout = [](const std::string& message) {
        EXPECT_EQ(message.rfind("Network error: ", 0), 0u) << message;
        EXPECT_NE(message.find("timed out"), std::string::npos) << message;
    };
    expect_timeout(account::request_otp(options, "+1").message());
    expect_timeout(account::verify_otp(options, settings_file, "+1", "1").message());
    expect_timeout(account::get_user_info(options, settings_file).message());
    expect_timeout(account::fetch_vocabulary(options, settings_file).message());
    EXPECT_TRUE(account::push_vocabulary(options, settings_file, {"a"}));
    EXPECT_EQ(stored().desktop_token, "tok");
}

// The self-signed certificate is not issued by the CA in options.ca_file, so the TLS handshake
// fails and the call reports a network error.
TEST_F(AccountServiceTest, CertificateThatTheTrustStoreRefusesIsANetworkError) {
    HttpsService untrusted;
    untrusted.start(HttpsService::Certificate::SelfSigned);
    untrusted.script("GET", "/api/user/me", {200, {}, "{}"});
    options.base_url = untrusted.base_url();
    store_token("tok");
    auto info = account::get_user_info(options, settings_file);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message().rfind("Network error: ", 0), 0u) << info.message();
    EXPECT_TRUE(untrusted.requests().empty()); // the token never left
}

} // namespace
} // namespace quillon::testing
