/*
 * Tests XdgAutostart against a private config directory. SetUp points XDG_CONFIG_HOME at a fresh
 * temporary folder named after the process id and the test, and the tests read the entry back as
 * text from autostart/app.test.desktop under it. TearDown restores or unsets the variable and
 * deletes the folder, so no test sees or leaves files in the real config. exec_line_for is checked
 * on its own for quoting.
 */
#include "platform/linux/xdg/autostart.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillon::xdg {
namespace {

class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("quillon-autostart-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same pid and test name, so that
        // is_enabled starts out false.
        std::filesystem::remove_all(m_root);
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_saved = old;
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    }
    void TearDown() override {
        if (m_saved)
            setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_root);
    }
    std::filesystem::path entry() const { return m_root / "autostart" / "app.test.desktop"; }
    std::string read_entry() const {
        std::ifstream in(entry());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path m_root;
    std::optional<std::string> m_saved;
    // The executable path holds a space, so the Exec line checked below has to be quoted.
    XdgAutostart autostart{"app.test", "Quillon", "/opt/Quillon 1/bin/quillon"};
};

TEST_F(Autostart, EnableWritesAnEntryAndDisableRemovesIt) {
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    std::string text = read_entry();
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(text.find("Type=Application"), std::string::npos);
    EXPECT_NE(text.find("Name=Quillon"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Quillon 1/bin/quillon\"\n"), std::string::npos) << text;
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_EQ(autostart.is_enabled().value(), false);
    EXPECT_TRUE(autostart.disable()) << "disabling twice is harmless";
}

TEST_F(Autostart, AnEntryHiddenByTheUserCountsAsDisabledAndEnableRestoresIt) {
    std::filesystem::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=quillon\nHidden=true\n";
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    EXPECT_EQ(read_entry().find("Hidden"), std::string::npos);
}

TEST(ExecLine, QuotesAndEscapesThePath) {
    EXPECT_EQ(exec_line_for("/usr/bin/quillon"), "\"/usr/bin/quillon\"");
    EXPECT_EQ(exec_line_for("/a b/$x`\"\\%"), "\"/a b/\\$x\\`\\\"\\\\%%\"");
}

} // namespace
} // namespace quillon::xdg
