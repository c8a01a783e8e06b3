/*
 * Shared helpers for the update tests. UpdaterTest gives each test a fresh temp folder holding the
 * old program, a generated signing key and a local update service. It also gives an UpdaterConfig
 * aimed at them that reports version 0.2.9. Tests may change config before calling updater() or
 * create, which read it at that point.
 */
#pragma once

#include "fixtures/test_ca.h"
#include "fixtures/update_service/signing_key.h"
#include "fixtures/update_service/update_service.h"
#include "lib/update/release_updater.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillon::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_program(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    // 0755 makes the file executable. The signature tests expect an installed release to end with
    // this same mode.
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir("quillon-update-test");
        program = dir / "quillon";
        write_program(program, old_program);
        config.endpoint = service.endpoint();
        config.pubkey = key.public_key_base64();
        config.ca_file = service.ca_file();
        config.program = program;
        config.current_version = *app_config::SemanticVersion::parse("0.2.9");
    }

    // Builds from the config as it is now, so changes a test made after SetUp take effect.
    update::ReleaseUpdater updater() const {
        auto made = update::ReleaseUpdater::create(config);
        EXPECT_TRUE(made) << made.message();
        return std::move(made).value();
    }

    // Only the old program is in its folder: nothing replaced, no temporary file left.
    void expect_untouched() const {
        EXPECT_EQ(read_file(program), old_program);
        // Exactly one entry means the program alone: no temporary download or other file was left
        // in the folder.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
            ++entries;
        EXPECT_EQ(entries, 1u);
    }

    const std::string old_program = "#!/bin/sh\necho old release\n";
    SigningKey key = SigningKey::generate();
    UpdateService service;
    std::filesystem::path dir;
    std::filesystem::path program;
    update::UpdaterConfig config;
};

} // namespace quillon::testing
