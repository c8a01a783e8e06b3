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
    // g++ 12 with the sanitizers reports the optional token text as maybe uninitialized here,
    // which it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    void store_token(const std::optional<std::string>& token,
                     const std::vector<std::string>& words = {}) {
        AppSettings s;
        if (token)
            s.desktop_token.emplace(*token);
        s.prompt_words = words;
        store_settings(s);
    }
#pragma GCC diagnostic pop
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
