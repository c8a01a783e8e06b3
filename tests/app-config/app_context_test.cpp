/*
 * Checks the assembled application context (configuration record, package information, permission
 * table and window icon) and the helper that runs work on a dedicated thread. Each test gets a
 * fresh context from context(). That helper builds the context on its own thread and records the
 * builder's message as a failure if the build does not succeed. The icon test decodes the
 * committed PNG with gdk-pixbuf and compares it byte for byte with the embedded RGBA pixels.
 */
#include "app-config/app_context.h"
#include "app-config/updater_settings.h"

#include <algorithm>
#include <cctype>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <pthread.h>

namespace quillon::app_config {
namespace {

// Reverse-domain form: two or more dot-separated labels of lower-case letters, digits and '-'.
bool is_reverse_domain(const std::string& id) {
    // These checks reject an empty id, a leading or trailing dot, an empty label, and an id with
    // only one label. The character check then allows only lower-case letters, digits, '-' and
    // '.'. For example, "com.example.app" passes, "Com.example" fails on 'C', and "example" fails
    // for lack of a dot.
    if (id.empty() || id.front() == '.' || id.back() == '.' || id.find("..") != std::string::npos ||
        id.find('.') == std::string::npos)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

ApplicationContext context() {
    auto built = run::build_context_on_own_thread();
    EXPECT_TRUE(built) << built.message();
    return std::move(built).value();
}

TEST(ApplicationContext, ConfigurationRecord) {
    ::unsetenv("QUILLON_UPDATE_ENDPOINT");
    ::unsetenv("QUILLON_UPDATE_PUBKEY");
    // The override variables were just cleared, so the updater entry should carry the built-in
    // endpoint and key checked below.
    const auto c = context();
    EXPECT_EQ(c.config.product_name, "Quillon");
    EXPECT_EQ(c.config.version, "0.2.9");
    EXPECT_TRUE(is_reverse_domain(c.config.identifier)) << c.config.identifier;
    EXPECT_EQ(c.config.frontend_dist, "../dist");
    EXPECT_EQ(
        c.config.bundle_icons,
        (std::array<std::string, 5>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                    "icons/icon.icns", "icons/icon.ico"}));
    ASSERT_EQ(c.config.windows.size(), 1u);
    EXPECT_EQ(c.config.windows[0].label, "main");
    EXPECT_EQ(c.config.security_policy, security_policy());
    EXPECT_TRUE(c.config.private_os_interfaces);
    const auto& updater = c.config.plugins.at("updater");
    EXPECT_EQ(updater.at("endpoints"), nlohmann::ordered_json::array({built_in_update_endpoint()}));
    EXPECT_EQ(updater.at("pubkey"), base64_encode(built_in_pubkey_file()));
    // Compares addresses: the context must point at the single embedded asset set, not hold its
    // own.
    EXPECT_EQ(c.assets, &assets::embedded_assets());
}

TEST(ApplicationContext, PackageInformation) {
    const auto c = context();
    EXPECT_EQ(c.package.name, "Quillon");
    EXPECT_EQ(c.package.version, (SemanticVersion{0, 2, 9, "", ""}));
    EXPECT_EQ(c.package.version.to_string(), c.config.version);
    EXPECT_FALSE(c.package.authors.empty());
    EXPECT_EQ(c.package.description, "Quillon - AI Dictation IME");
    EXPECT_EQ(c.package.program_name, "quillon");
}

TEST(ApplicationContext, PermissionTableIsBuilt) {
    const auto c = context();
    EXPECT_TRUE(c.permissions.is_allowed("recording", true, "window:hide"));
    EXPECT_FALSE(c.permissions.is_allowed("recording", true, "process:exit"));
}

TEST(ApplicationContext, DefaultWindowIconIsTheBundlesSmallIcon) {
    const auto icon = default_window_icon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 × 32 pixels × 4 bytes each = 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);

    GError* error = nullptr;
    GdkPixbuf* png =
        gdk_pixbuf_new_from_file(QUILLON_SOURCE_DIR "/app-config/icons/32x32.png", &error);
    ASSERT_NE(png, nullptr) << (error ? error->message : "");
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
    ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
    const guchar* pixels = gdk_pixbuf_get_pixels(png);
    const int stride = gdk_pixbuf_get_rowstride(png);
    // The pixbuf is indexed with its rowstride, which may be more than 32 × 4 = 128 bytes because
    // of row padding, while icon.rgba is packed with no gaps.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(icon.rgba[(y * 32 + x) * 4 + ch], pixels[y * stride + x * 4 + ch])
                    << x << "," << y << " channel " << ch;
    g_object_unref(png);
}

TEST(ContextThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    pthread_t caller = pthread_self();
    bool other_thread = false;
    char name[16] = {};
    // The lambda fills these locals by reference, and the assertions below read them after the
    // call returns.
    auto ran = run::run_on_context_thread([&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        // Unequal handles show the work did not run inline on the calling thread.
        other_thread = !pthread_equal(caller, pthread_self());
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran) << ran.message();
    // 8 × 1024 × 1024 = 8388608 bytes. The test uses "at least" because the reported stack size
    // may be rounded up.
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_TRUE(other_thread);
    EXPECT_STREQ(name, "app-context");
}

TEST(ContextThread, AnAbnormalEndBecomesTheError) {
    // The exception's what() text must become the result's message unchanged.
    auto ran = run::run_on_context_thread([] { throw std::runtime_error("version: bad"); });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.message(), "version: bad");
}

} // namespace
} // namespace quillon::app_config
