/*
 * Pins the exact outputs of the app-config builders: the content-security-policy text, the JSON
 * plugin block for the updater, and every field of the main window record. Each test compares
 * against literal values, so any change to a builder's output, including key order or spacing,
 * must be made here as well.
 */
#include "app-config/app_config.h"

#include <gtest/gtest.h>

namespace quillon::app_config {
namespace {

TEST(SecurityPolicy, IsExactlyOneLine) {
    EXPECT_EQ(security_policy(),
              "default-src 'self' quillon: asset: https://asset.localhost; "
              "style-src 'self' 'unsafe-inline' quillon: asset: https://asset.localhost; "
              "img-src 'self' data: quillon: asset: https://asset.localhost https:");
}

TEST(PluginConfig, UpdaterKeysInOrder) {
    // dump() with no indent gives compact JSON, so the expected text has no spaces, and the key
    // order produced by plugin_config is part of what is checked.
    const auto plugins = plugin_config("https://example.test/latest.json", "KEY");
    EXPECT_EQ(plugins.dump(),
              R"({"updater":{"active":true,"dialog":false,)"
              R"("endpoints":["https://example.test/latest.json"],"pubkey":"KEY"}})");
}

TEST(MainWindow, FramelessCentredAndNoSmallerThanItsFirstSize) {
    const WindowConfig w = main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Quillon");
    // The initial and minimum sizes are equal, so the window can be enlarged but never made
    // smaller than it opens.
    EXPECT_EQ(w.inner_size, (LogicalSize{880, 640}));
    EXPECT_EQ(w.min_inner_size, (LogicalSize{880, 640}));
    EXPECT_FALSE(w.max_inner_size);
    EXPECT_TRUE(w.centered);
    EXPECT_TRUE(w.create_at_start);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.shadow);
    EXPECT_FALSE(w.transparent);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.always_on_bottom ||
                 w.visible_on_all_workspaces || w.skip_taskbar || w.content_protected);
    EXPECT_TRUE(w.focus && w.focusable && w.visible);
    EXPECT_FALSE(w.theme);
    // The extra browser argument is compared as one whole string.
    EXPECT_EQ(w.additional_browser_args, "--disable-lcd-text");
    EXPECT_TRUE(w.file_drops_handled && w.link_previews);
    EXPECT_FALSE(w.zoom_hotkeys || w.incognito || w.browser_extensions);
}

} // namespace
} // namespace quillon::app_config
