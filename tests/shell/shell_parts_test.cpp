// The small parts of the shell that need no display: event names, per-user folders, the
// one-answer rule of page calls and their reply texts, the reading of page messages, the URL
// opener's address check, the permission stand-in and the shell's worker threads.

#include "shell/app_dirs.h"
#include "shell/background_jobs.h"
#include "shell/command_resolver.h"
#include "shell/event_name.h"
#include "shell/page_message.h"
#include "shell/permissions.h"
#include "shell/url_opener.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace quillon::shell {
namespace {

// Each start runs its job on a thread of its own. join_all must block until every job started so
// far has ended, and the object stays usable for starts after a join.
TEST(BackgroundJobs, JoinAllWaitsForEveryJobStartedBefore) {
    using namespace std::chrono_literals;
    std::atomic<int> finished{0};
    BackgroundJobs jobs;
    jobs.start([&] { ++finished; });
    // Its thread has ended by now or soon; the next start joins it and keeps the others.
    for (int i = 0; i < 3; ++i)
        jobs.start([&] {
            std::this_thread::sleep_for(100ms);
            ++finished;
        });
    jobs.join_all();
    // 4 is the quick first job plus the three sleeping ones; had join_all returned early, the 100
    // ms jobs would not have counted yet.
    EXPECT_EQ(finished.load(), 4);
    jobs.start([&] { ++finished; });
    jobs.join_all();
    EXPECT_EQ(finished.load(), 5);
}

// Only ASCII letters, digits, '-', '/', ':' and '_' pass; a space, a non-ASCII letter, '.',
// quotes, ';' and angle brackets are refused.
TEST(EventName, AcceptsTheAllowedCharactersOnly) {
    for (const char* name : {"state_changed", "recording_reset", "a-b/c:d_E9", "quillon:focus"})
        EXPECT_TRUE(check_event_name(name)) << name;
    for (const char* name : {"", "state changed", "état", "a.b", "x\"y", "a;b", "<script>"}) {
        auto checked = check_event_name(name);
        ASSERT_FALSE(checked) << name;
        // An empty name is skipped because find("") matches any message; every other refusal must
        // quote the name it refused.
        if (*name) {
            EXPECT_NE(checked.message().find(name), std::string::npos) << checked.message();
        }
    }
}

// Saves the named variables when built and restores each one when destroyed, unsetting those that
// were unset, so the test's changes to HOME and the XDG variables do not leak into later tests.
// Names are kept as pointers, so the strings passed in must outlive the guard; here they are
// literals.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::vector<const char*> names)
        : m_names(std::move(names)) {
        for (const char* name : m_names) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (m_saved[i])
                setenv(m_names[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(m_names[i]);
        }
    }

private:
    std::vector<const char*> m_names;
    std::vector<std::optional<std::string>> m_saved;
};

// An absolute XDG_DATA_HOME is used as the data root and logs sit under it. A relative
// XDG_CACHE_HOME is ignored, so the cache falls back to $HOME/.cache. With HOME unset and no
// absolute data root, nothing resolves, and identifiers that are empty, '..' or contain a slash
// are refused.
TEST(AppDirs, FollowTheXdgVariablesAndFallBackToHome) {
    EnvironmentGuard guard({"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"});
    setenv("HOME", "/home/u", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    auto dirs = resolve_app_dirs("app.quillon.desktop");
    ASSERT_TRUE(dirs) << dirs.message();
    EXPECT_EQ(dirs->data, "/data/app.quillon.desktop");
    EXPECT_EQ(dirs->logs, "/data/app.quillon.desktop/logs");
    EXPECT_EQ(dirs->cache, "/home/u/.cache/app.quillon.desktop");

    unsetenv("XDG_DATA_HOME");
    dirs = resolve_app_dirs("app.quillon.desktop");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->data, "/home/u/.local/share/app.quillon.desktop");

    unsetenv("HOME");
    EXPECT_FALSE(resolve_app_dirs("app.quillon.desktop"));
    setenv("HOME", "/home/u", 1);
    for (const char* bad : {"", "..", "a/b"})
        EXPECT_FALSE(resolve_app_dirs(bad)) << bad;
}

// Copies share one answered state: the first answer from any copy is sent, and later resolve or
// reject calls on either copy are ignored.
TEST(CommandResolver, AnswersExactlyOnce) {
    std::vector<std::pair<bool, std::string>> sent;
    {
        CommandResolver resolver(
            [&](bool ok, ReplyValue v) { sent.emplace_back(ok, std::move(v).text()); });
        CommandResolver copy = resolver;
        copy.resolve("first");
        resolver.reject("second");
        resolver.resolve(1);
        EXPECT_TRUE(resolver.answered());
    }
    // Checked after the scope ends so that both destructors have run; neither may add an
    // unanswered rejection once an answer went out.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].first);
    EXPECT_EQ(sent[0].second, "\"first\"");
}

// A resolver destroyed without an answer rejects by itself, with the name given at construction
// followed by ' ended without an answer'.
TEST(CommandResolver, RejectsACallThatIsDroppedUnanswered) {
    std::vector<std::pair<bool, std::string>> sent;
    {
        CommandResolver resolver(
            [&](bool ok, ReplyValue v) { sent.emplace_back(ok, std::move(v).text()); },
            "Command x");
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].first);
    EXPECT_EQ(sent[0].second, "\"Command x ended without an answer\"");
}

// The callback gets a ReplyValue whose text() is the JSON text. Plain json objects come out with
// sorted keys and ordered_json in insertion order. Text given with from_text keeps its own form,
// such as '[1, 2.0]' with its space, and only characters beyond ASCII are escaped.
TEST(CommandResolver, HandsOnTheValueAsJsonTextMadeOnce) {
    struct Case {
        std::function<void(const CommandResolver&)> answer;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        // Ordered values keep the order their keys were set in.
        {[](const CommandResolver& r) {
             r.resolve(
                 nlohmann::ordered_json{{"name", "Ann"}, {"email", "a@x"}, {"image", nullptr}});
         },
         true, R"({"name":"Ann","email":"a@x","image":null})"},
        {[](const CommandResolver& r) {
             r.resolve(nlohmann::json{{"b", 1}, {"a", 2}});
         },
         true, R"({"a":2,"b":1})"},
        {[](const CommandResolver& r) { r.resolve(ReplyValue::from_text("[1, 2.0]")); }, true,
         "[1, 2.0]"},
        {[](const CommandResolver& r) { r.resolve(nullptr); }, true, "null"},
        {[](const CommandResolver& r) { r.resolve(true); }, true, "true"},
        // ASCII only: other characters as escapes, beyond U+FFFF as surrogate pairs.
        {[](const CommandResolver& r) { r.resolve(std::string("ü \"q\"")); }, true,
         "\"\\u00fc \\\"q\\\"\""},
        {[](const CommandResolver& r) { r.resolve(ReplyValue::from_text("[\"ü中😀\",\"x\\n\"]")); },
         true, "[\"\\u00fc\\u4e2d\\ud83d\\ude00\",\"x\\n\"]"},
        {[](const CommandResolver& r) {
             // Invalid UTF-8 is not an error: the expected text shows the bad bytes replaced by
             // U+FFFD escapes while the valid characters around them stay.
             r.resolve(ReplyValue::from_text("\"a\xff\xc3(\xed\xa0\x80\""));
         },
         true, "\"a\\ufffd\\ufffd(\\ufffd\\ufffd\\ufffd\""},
        // Bytes that are not UTF-8 cannot fail the answer.
        {[](const CommandResolver& r) { r.reject("bad \xff byte"); }, false,
         "\"bad \\ufffd byte\""},
    };
    for (const auto& c : cases) {
        std::optional<std::pair<bool, std::string>> sent;
        // The resolver is a temporary, so even a case that forgot to answer would fill sent
        // through the destructor's rejection; the ok flag and the text tell which happened.
        c.answer(
            CommandResolver([&](bool ok, ReplyValue v) { sent.emplace(ok, std::move(v).text()); }));
        ASSERT_TRUE(sent) << c.text;
        EXPECT_EQ(sent->first, c.ok) << c.text;
        EXPECT_EQ(sent->second, c.text);
    }
}

// read_page_message accepts only one complete JSON object, at most 128 levels deep counting the
// outer object. A deeper text gets its own message, without recursing through the text; any other
// text, including trailing text or a trailing comma, gets the plain malformed message.
TEST(PageMessage, ReadsCallsAndRefusesAnyOtherTextWithoutDeepRecursion) {
    // For example, nested(3) is {"kind":"invoke","args":[[]]}: the object plus two arrays.
    const auto nested = [](std::size_t depth) {
        // The message object is the first level; `args` holds the rest as arrays.
        return R"({"kind":"invoke","args":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    const std::string too_deep = "Malformed call from the page: nested deeper than 128 levels";
    const std::string malformed = "Malformed call from the page";
    struct Case {
        std::string text;
        std::string error; // empty: read
    };
    const Case cases[] = {
        {R"({"kind":"invoke","command":"get_usage","args":{}})", ""},
        {nested(128), ""},
        {nested(129), too_deep},
        {nested(200000), too_deep},
        // Nesting past the limit is refused even where the text is cut short afterwards.
        {std::string(300000, '['), too_deep},
        {"", malformed},
        {"{\"kind\":", malformed},
        {"[1]", malformed},
        {"\"text\"", malformed},
        {"{} {}", malformed},
        {"{\"a\":1,}", malformed},
    };
    for (const auto& c : cases) {
        auto read = read_page_message(c.text);
        SCOPED_TRACE(c.text.substr(0, 60));
        if (c.error.empty()) {
            ASSERT_TRUE(read) << read.message();
            EXPECT_TRUE(read->is_object());
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.message(), c.error);
        }
    }

    // A number too large for 64 bits is read as floating point rather than refused.
    auto read =
        read_page_message(R"({"args":{"id":18446744073709551616,"n":[1,-2,0.5]},"x":1,"x":2})");
    ASSERT_TRUE(read) << read.message();
    EXPECT_TRUE((*read)["args"]["id"].is_number_float());
    EXPECT_EQ((*read)["args"]["n"], nlohmann::json::parse("[1,-2,0.5]"));
    EXPECT_EQ((*read)["x"], 2) << "a key given twice keeps its last value";
}

// The schemes http, https and mailto match in any case and need more after the colon; 'http:/x',
// with a single slash, is refused too.
TEST(UrlOpener, OpensOnlyWebAndMailAddresses) {
    for (const char* url : {"https://example.com/a?b", "http://x.y", "HTTPS://X.Y", "mailto:a@b.c"})
        EXPECT_TRUE(is_openable_url(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quillon://localhost/",
                            "ssh://host", "https:", "mailto:", "/usr/bin/xterm", "", "http:/x"})
        EXPECT_FALSE(is_openable_url(url)) << url;
    // open_with_system checks the address first and refuses it with a message that names the
    // address and the schemes it allows.
    auto refused = open_with_system("file:///etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "Refused to open file:///etc/passwd: only http, https and mailto addresses are "
              "opened");
}

// Arguments are a window label, whether the page is local, and a permission. Only main and
// recording on local pages pass, and even there process:exit and log:write are refused.
TEST(StandinPermissions, AllowOurTwoWindowsOnLocalPagesOnly) {
    EXPECT_TRUE(standin_is_allowed("main", true, "window:minimize"));
    EXPECT_TRUE(standin_is_allowed("recording", true, "app:version"));
    EXPECT_TRUE(standin_is_allowed("main", true, "process:restart"));
    EXPECT_FALSE(standin_is_allowed("main", false, "window:minimize"));
    EXPECT_FALSE(standin_is_allowed("other", true, "window:minimize"));
    EXPECT_FALSE(standin_is_allowed("main", true, "process:exit"));
    EXPECT_FALSE(standin_is_allowed("main", true, "log:write"));
}

} // namespace
} // namespace quillon::shell
