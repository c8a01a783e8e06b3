/*
 * Exercises the window permission table and the glob matcher used for its window labels. table()
 * builds a fresh table for each test and records the builder's message on failure. The tests check
 * four things: both named windows may call every operation the page bridge sends, the overlay's
 * grants equal the main window's, a list of requests is refused by label, origin or operation, and
 * bridge commands pass from any window. A final test checks the shape and count of the entries.
 */
#include "app-config/permissions.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace quillon::app_config {
namespace {

// What the bridge script sends for the page API of the windows.
const char* const kPageOperations[] = {
    "app:name",
    "app:version",
    "window:minimize",
    "window:hide",
    "window:show",
    "window:close",
    "window:set_shadow",
    "window:start_dragging",
    "autostart:is_enabled",
    "autostart:enable",
    "autostart:disable",
    "updater:check",
    "updater:download_and_install",
    "process:restart",
};

PermissionTable table() {
    auto built = PermissionTable::build();
    EXPECT_TRUE(built) << built.message();
    return std::move(built).value();
}

TEST(Permissions, BothWindowsMayCallEveryPageOperation) {
    const auto t = table();
    for (const char* label : {"main", "recording"})
        for (const char* op : kPageOperations)
            EXPECT_TRUE(t.is_allowed(label, true, op)) << label << " " << op;
}

TEST(Permissions, OverlayMayCallExactlyWhatTheMainWindowMay) {
    const auto t = table();
    // Keys take the form "family:name", so family "window" with name "hide" gives "window:hide".
    for (const auto& op : shell_operations()) {
        const std::string key = std::string(op.family) + ":" + std::string(op.name);
        EXPECT_EQ(t.is_allowed("recording", true, key), t.is_allowed("main", true, key)) << key;
    }
}

TEST(Permissions, Refusals) {
    const auto t = table();
    const struct {
        const char* label;
        bool local;
        const char* operation;
    } refused[] = {
        {"main", true, "process:exit"},
        {"recording", true, "process:exit"},
        {"main", true, "log:log"},
        {"settings", true, "window:minimize"}, // a third window: no shell operation
        {"settings", true, "app:version"},
        {"mainx", true, "window:hide"}, // labels are matched whole
        {"", true, "window:hide"},
        {"main", false, "window:hide"}, // remote content
        {"main", false, "get_settings"},
        {"main", true, "window:set_title"}, // unknown to the shell
        {"main", true, "window:"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(t.is_allowed(r.label, r.local, r.operation))
            << r.label << " " << r.local << " " << r.operation;
}

TEST(Permissions, BridgeCommandsFromEveryWindow) {
    const auto t = table();
    // This list includes "settings" and the empty label, which are refused shell operations above.
    // Bridge commands must therefore pass whatever the window label.
    for (const char* label : {"main", "recording", "settings", ""})
        for (const char* command : {"get_settings", "trigger_hotkey", "get_history"})
            EXPECT_TRUE(t.is_allowed(label, true, command)) << label << " " << command;
}

TEST(Permissions, EntriesInKeyOrderEachForBothWindowsLocalOnly) {
    const auto t = table();
    const auto& entries = t.entries();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }));
    for (const auto& e : entries) {
        // Every entry names exactly "main" then "recording", has no webview patterns, and admits
        // local content only.
        ASSERT_EQ(e.windows.size(), 2u) << e.key;
        EXPECT_EQ(e.windows[0].text(), "main");
        EXPECT_EQ(e.windows[1].text(), "recording");
        EXPECT_TRUE(e.webviews.empty());
        EXPECT_EQ(e.origin, OriginRule::LocalOnly);
    }
    // Only operations with Grant::Pages get an entry, so the entry count must equal the number of
    // such operations.
    const auto granted = std::count_if(shell_operations().begin(), shell_operations().end(),
                                       [](const auto& op) { return op.grant == Grant::Pages; });
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(granted));
}

TEST(GlobPattern, Matching) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"main", "main", true},   {"main", "mai", false},
        {"main", "main2", false}, {"rec*", "recording", true},
        {"rec*", "rec", true},    {"*ing", "recording", true},
        {"r?c", "roc", true},     {"r?c", "rc", false},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
        {"\\*", "*", true},       {"\\*", "x", false},
        {"*", "", true},          {"", "", true},
        {"", "x", false},
    };
    // '*' matches any run of characters, including none ("rec*" matches "rec"). '?' matches
    // exactly one character ("r?c" rejects "rc"). A backslash makes the next character literal.
    // The empty pattern matches only the empty text.
    for (const auto& c : cases) {
        auto glob = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
    // A trailing backslash has nothing to escape, so compiling the pattern must fail.
    EXPECT_FALSE(GlobPattern::compile("main\\"));
}

} // namespace
} // namespace quillon::app_config
