// The small parts of the shell that need no display: event names, per-user folders, the
// one-answer rule of page calls, the URL opener's address check and the permission stand-in.

#include "shell/app_dirs.h"
#include "shell/command_resolver.h"
#include "shell/event_name.h"
#include "shell/permissions.h"
#include "shell/url_opener.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace quillon::shell {
namespace {

TEST(EventName, AcceptsTheAllowedCharactersOnly) {
    for (const char* name : {"state_changed", "recording_reset", "a-b/c:d_E9", "quillon:focus"})
        EXPECT_TRUE(check_event_name(name)) << name;
    for (const char* name : {"", "state changed", "état", "a.b", "x\"y", "a;b", "<script>"}) {
        auto checked = check_event_name(name);
        ASSERT_FALSE(checked) << name;
        if (*name) {
            EXPECT_NE(checked.message().find(name), std::string::npos) << checked.message();
        }
    }
}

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

TEST(CommandResolver, AnswersExactlyOnce) {
    std::vector<std::pair<bool, nlohmann::json>> sent;
    {
        CommandResolver resolver([&](bool ok, nlohmann::json v) { sent.emplace_back(ok, v); });
        CommandResolver copy = resolver;
        copy.resolve("first");
        resolver.reject("second");
        resolver.resolve(1);
        EXPECT_TRUE(resolver.answered());
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].first);
    EXPECT_EQ(sent[0].second, "first");
}

TEST(CommandResolver, RejectsACallThatIsDroppedUnanswered) {
    std::vector<std::pair<bool, nlohmann::json>> sent;
    {
        CommandResolver resolver([&](bool ok, nlohmann::json v) { sent.emplace_back(ok, v); },
                                 "Command x");
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].first);
    EXPECT_EQ(sent[0].second, "Command x ended without an answer");
}

TEST(UrlOpener, OpensOnlyWebAndMailAddresses) {
    for (const char* url : {"https://example.com/a?b", "http://x.y", "HTTPS://X.Y", "mailto:a@b.c"})
        EXPECT_TRUE(is_openable_url(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quillon://localhost/",
                            "ssh://host", "https:", "mailto:", "/usr/bin/xterm", "", "http:/x"})
        EXPECT_FALSE(is_openable_url(url)) << url;
    auto refused = open_with_system("file:///etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "Refused to open file:///etc/passwd: only http, https and mailto addresses are "
              "opened");
}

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
