#pragma once

// What the account tests share: a local HTTPS account service, a settings file in a fresh
// folder and an in-memory credential store for the token.

#include "config/fake_credential_store.h"
#include "config/settings.h"
#include "fixtures/account_service/https_service.h"
#include "lib/account/rest_client.h"

#include <gtest/gtest.h>

namespace quillon::testing {

class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.start();
        dir = make_temp_dir("quillon-account-test");
        settings_file = dir / "settings.json";
        options.base_url = service.base_url();
        options.ca_file = service.ca_file();
    }

    void store_settings(const AppSettings& settings) {
        ASSERT_TRUE(settings.save_to_file(settings_file));
    }
    void store_token(std::optional<std::string> token, std::vector<std::string> words = {}) {
        AppSettings s;
        s.desktop_token = std::move(token);
        s.prompt_words = std::move(words);
        store_settings(s);
    }
    AppSettings stored() const {
        auto loaded = AppSettings::load_from_file(settings_file);
        EXPECT_TRUE(loaded) << loaded.message();
        return loaded ? *loaded : AppSettings::defaults();
    }

    std::shared_ptr<FakeCredentialStore> keyring = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed{keyring};
    HttpsService service;
    std::filesystem::path dir;
    std::filesystem::path settings_file;
    account::RestOptions options;
};

} // namespace quillon::testing
