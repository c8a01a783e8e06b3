#include "fixtures/test_ca.h"
#include "net/tls_settings.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace quillon;
using quillon::testing::TestCa;

// Each context holds the whole system trust store (about 1 MB): one kept per CA-file setting,
// and the one built from a file's old content is let go once nobody uses it.
TEST(TlsSettings, KeepsOneContextPerCaFile) {
    const auto dir = quillon::testing::make_temp_dir("quillon-tls-settings");
    const auto first = TestCa::create(dir / "first");
    const auto second = TestCa::create(dir / "second");
    const auto ca_file = dir / "ca.pem";
    std::filesystem::copy_file(first.certificate(), ca_file);

    auto built = net::client_tls_context(ca_file);
    ASSERT_TRUE(built) << built.message();
    const std::weak_ptr<boost::asio::ssl::context> old = *built;
    built = net::client_tls_context(ca_file);
    ASSERT_TRUE(built) << built.message();
    EXPECT_EQ(built->get(), old.lock().get()) << "an unchanged file reuses its context";
    built = fail("released");

    const auto written = std::filesystem::last_write_time(ca_file);
    std::filesystem::copy_file(second.certificate(), ca_file,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::last_write_time(ca_file, written + std::chrono::seconds(2));
    auto rebuilt = net::client_tls_context(ca_file);
    ASSERT_TRUE(rebuilt) << rebuilt.message();
    EXPECT_TRUE(old.expired()) << "the context of the file's old content is still kept";

    // The setting without a file has a context of its own, beside the file's.
    auto system_only = net::client_tls_context(std::nullopt);
    ASSERT_TRUE(system_only) << system_only.message();
    EXPECT_NE(system_only->get(), rebuilt->get());
    std::filesystem::remove_all(dir);
}
