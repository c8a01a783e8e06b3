#pragma once

// The credential store on the Secret Service (GNOME Keyring, KWallet, KeePassXC serve it),
// through libsecret. One entry, found by its attributes:
//   application = "quillon", entry = <entry name> (the token's is "desktop_token").

#include "config/credential_store.h"

#include <string>

namespace quillon {

class SecretServiceStore : public CredentialStore {
public:
    static constexpr const char* kApplication = "quillon";
    static constexpr const char* kTokenEntry = "desktop_token";

    explicit SecretServiceStore(std::string entry = kTokenEntry);

    Result<std::optional<std::string>> read() override;
    Result<void> write(std::string_view secret) override;
    Result<void> remove() override;
    bool reachable() override;

private:
    std::string m_entry;
};

} // namespace quillon
