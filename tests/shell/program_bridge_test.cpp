// The page channel of the real program as a page meets it: messages posted raw through the
// web view's message handler (whatever their shape) and the reply texts exactly as the page
// receives them, before any parsing on the page side.

#include "fixtures/account_service/https_service.h"
#include "fixtures/app_driver.h"
#include "fixtures/scoped_env.h"

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace quillon::testing {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

class ProgramBridge : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TEST_SESSION"))
            GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
    }

    void start() {
        auto started = app.start();
        ASSERT_TRUE(started) << started.message();
        ASSERT_TRUE(app.switch_to_label("main"));
        ASSERT_TRUE(app.wait_for_bridge());
    }

    // Posts `text` on the page channel as it is and gives the reply text the page received.
    std::string post_raw(const std::string& text) {
        auto answer = app.execute_async(R"js(
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.quillon.postMessage(arguments[0]).then(
                (reply) => done({reply}), (error) => done({failed: String(error)}));
        )js",
                                        Json::array({text}));
        EXPECT_TRUE(answer) << answer.message();
        if (!answer)
            return "<no answer: " + answer.message() + ">";
        EXPECT_TRUE(answer->contains("reply")) << answer->dump();
        return answer->value("reply", std::string("<failed>"));
    }

    // A message nested `depth` levels deep (the message object is the first level), built in
    // the page so that the test does not push megabytes through WebDriver.
    std::string post_nested(int depth) {
        auto answer = app.execute_async(R"js(
            const done = arguments[arguments.length - 1];
            const arrays = arguments[0] - 1;
            const text = '{"kind":"invoke","command":"get_usage","args":' + '['.repeat(arrays) +
                ']'.repeat(arrays) + '}';
            window.webkit.messageHandlers.quillon.postMessage(text).then(
                (reply) => done({reply}), (error) => done({failed: String(error)}));
        )js",
                                        Json::array({depth}));
        EXPECT_TRUE(answer) << "depth " << depth << ": " << answer.message();
        if (!answer)
            return "<no answer>";
        return answer->value("reply", std::string("<failed: ") + answer->dump() + ">");
    }

    // The reply text of a command called the way the page's bridge calls it.
    std::string reply_of(const std::string& command, const Json& args = Json::object()) {
        return post_raw(Json{{"kind", "invoke"}, {"command", command}, {"args", args}}.dump());
    }

    void write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(app.data_dir());
        std::ofstream(app.data_dir() / name, std::ios::binary) << text;
    }

    AppDriver app;
};

// The exact text of a success reply: "ok" first, then the value with its keys as given.
std::string success(const Ordered& value) {
    return Ordered{{"ok", true}, {"value", value}}.dump();
}

std::string failure(const std::string& error) {
    return Ordered{{"ok", false}, {"error", error}}.dump();
}

// Reply texts compared after reading them back in their own key order, so that the test pins the
// order and the values but not how a non-ASCII letter is escaped.
std::string as_written(const std::string& reply) {
    auto value = Ordered::parse(reply, nullptr, false);
    return value.is_discarded() ? "<not JSON: " + reply + ">" : value.dump();
}

TEST_F(ProgramBridge, EveryMessageIsAnsweredWhateverItsNesting) {
    start();
    if (HasFatalFailure())
        return;
    const std::string too_deep = failure("Malformed call from the page: nested deeper than 128 "
                                         "levels");
    const std::string not_object =
        failure("Invalid arguments for command get_usage: expected an object, got an array");
    struct Case {
        int depth;
        std::string reply;
    };
    const Case cases[] = {
        {200000, too_deep}, {50000, too_deep}, {129, too_deep}, {128, not_object}, {2, not_object},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post_nested(c.depth), c.reply) << "depth " << c.depth;

    // Any other shape a page may post.
    const struct {
        std::string text;
        std::string reply;
    } shapes[] = {
        {R"({"kind":"invoke")", failure("Malformed call from the page")},
        {"[1,2]", failure("Malformed call from the page")},
        {R"({"kind":5,"command":"get_usage"})", failure("Malformed call from the page")},
        {R"({"kind":"invoke","command":["get_usage"]})",
         failure("Malformed call from the page: no command name")},
        {R"({"kind":"shell","operation":7})",
         failure("Malformed call from the page: no operation name")},
    };
    for (const auto& shape : shapes)
        EXPECT_EQ(post_raw(shape.text), shape.reply) << shape.text;

    // The program is still there and answers the next call.
    auto usage = app.invoke("get_usage");
    ASSERT_TRUE(usage) << usage.message() << "\n" << app.log_text();
    EXPECT_TRUE(usage->ok) << usage->value;
}

TEST_F(ProgramBridge, AnIdBeyondSixtyFourBitsIsOutOfRange) {
    write("history.json", R"({"entries": [{"id": 1, "text": "kept", "durationSecs": 1, )"
                          R"("createdAt": )" +
                              std::to_string(std::time(nullptr)) + "}]}");
    start();
    if (HasFatalFailure())
        return;
    const std::string message = R"({"kind":"invoke","command":"delete_history_entry","args":)";
    EXPECT_EQ(post_raw(message + R"({"id":18446744073709551616}})"),
              failure("Invalid argument id for command delete_history_entry: expected an "
                      "unsigned 64-bit integer, got a number out of range"));
    EXPECT_EQ(post_raw(message + R"({"id":1.5}})"),
              failure("Invalid argument id for command delete_history_entry: expected an "
                      "unsigned 64-bit integer, got a fractional number"));
    auto history = app.invoke("get_history");
    ASSERT_TRUE(history) << history.message();
    EXPECT_EQ(history->value.size(), 1u) << "nothing was deleted";
}

TEST_F(ProgramBridge, RepliesKeepTheKeyOrderOfTheirRecords) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    write("settings.json", R"({
  "hotkey": "Ctrl+Shift+KeyV",
  "prompt_words": [
    "Quillon",
    "Zürich"
  ],
  "audio_device": null,
  "stt_engine": "elevenlabs",
  "history_retention": "forever",
  "desktop_token": null,
  "user_name": "Ann",
  "user_phone": "ann@example.test",
  "user_image": null,
  "post_process": true,
  "translate_to": "en"
})");
    write("usage.json", Ordered{{"totalTranscriptions", 5},
                                {"todayTranscriptions", 2},
                                {"todayDay", now / 86400},
                                {"totalCharacters", 40},
                                {"totalDurationSecs", 12}}
                            .dump(2));
    write("history.json",
          Ordered{
              {"entries",
               {{{"id", 1}, {"text", "eins"}, {"durationSecs", 1.0}, {"createdAt", now - 9}},
                {{"id", 2}, {"text", "zwei \"ü\"\n"}, {"durationSecs", 2.0}, {"createdAt", now}}}}}
              .dump(2));
    start();
    if (HasFatalFailure())
        return;

    EXPECT_EQ(as_written(reply_of("get_settings")),
              success(Ordered{{"hotkey", "Ctrl+Shift+KeyV"},
                              {"prompt_words", {"Quillon", "Zürich"}},
                              {"audio_device", nullptr},
                              {"stt_engine", "elevenlabs"},
                              {"history_retention", "forever"},
                              {"desktop_token", nullptr},
                              {"user_name", "Ann"},
                              {"user_phone", "ann@example.test"},
                              {"user_image", nullptr},
                              {"post_process", true},
                              {"translate_to", "en"}}));

    const std::uint64_t today = static_cast<std::uint64_t>(std::time(nullptr)) / 86400;
    // (Past midnight UTC since the file was written, today's count would read 0.)
    const auto todays = today == now / 86400 ? 2 : 0;
    EXPECT_EQ(as_written(reply_of("get_usage")), success(Ordered{{"totalTranscriptions", 5},
                                                                 {"todayTranscriptions", todays},
                                                                 {"todayDay", today},
                                                                 {"totalCharacters", 40},
                                                                 {"totalDurationSecs", 12}}));

    // durationSecs keeps the record's float form: 2 seconds read back as 2.0.
    const std::string history = reply_of("get_history");
    EXPECT_NE(history.find(R"("durationSecs":2.0,)"), std::string::npos) << history;
    EXPECT_EQ(
        as_written(history),
        success(Ordered::array(
            {Ordered{
                 {"id", 2}, {"text", "zwei \"ü\"\n"}, {"durationSecs", 2.0}, {"createdAt", now}},
             Ordered{
                 {"id", 1}, {"text", "eins"}, {"durationSecs", 1.0}, {"createdAt", now - 9}}})));
}

TEST_F(ProgramBridge, UserInfoComesInItsOwnKeyOrder) {
    HttpsService service;
    service.start();
    // The service's keys in another order than the reply's.
    service.script("GET", "/api/user/me",
                   {200,
                    {{"Content-Type", "application/json"}},
                    R"({"user":{"email":"ann@example.test","image":"https://img.test/a.png",)"
                    R"("name":"Ann"}})"});
    ScopedEnv env;
    env.set("QUILLON_SERVICE_HOST", "127.0.0.1:" + std::to_string(service.port()));
    env.set("QUILLON_CA_FILE", service.ca_file().string());
    // A token in the file is used as it stands; nothing here saves the settings, so the session's
    // keyring is not touched.
    write("settings.json", R"({"hotkey": "Ctrl+Shift+KeyV", "desktop_token": "tok-order"})");
    start();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(as_written(reply_of("get_user_info")),
              success(Ordered{{"name", "Ann"},
                              {"email", "ann@example.test"},
                              {"image", "https://img.test/a.png"}}));
}

} // namespace
} // namespace quillon::testing
