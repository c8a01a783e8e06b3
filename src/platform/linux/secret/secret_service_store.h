#pragma once

// The credential store on the Secret Service (GNOME Keyring, KWallet, KeePassXC serve it),
// through libsecret. One entry, found by its attributes:
//   application = "quillon", entry = <entry name> (the token's is "desktop_token").
// Every call ends as soon as Quillon begins to quit, whatever the keyring daemon does.

#include "config/credential_store.h"

#include <string>

namespace quillon {

// The reasons a call gives (after "Could not read from the system keyring: " etc.) when it was
// cut by the quit signal: before it asked, or while it waited for the keyring's answer.
inline constexpr const char* kKeyringNotAskedByQuit =
    "the keyring was not asked because Quillon is quitting";
inline constexpr const char* kKeyringStoppedByQuit =
    "the wait for the keyring was stopped because Quillon is quitting";

class SecretServiceStore : public CredentialStore {
public:
    static constexpr const char* kApplication = "quillon";
    static constexpr const char* kTokenEntry = "desktop_token";

    explicit SecretServiceStore(std::string entry = kTokenEntry);

    Result<std::optional<std::string>> read() override;
    Result<void> write(std::string_view secret) override;
    Result<void> remove() override;
    // While quitting the answer is unknown and taken as true, so that callers report the
    // failed call's own reason (quitting) rather than a missing keyring.
    bool reachable() override;

private:
    std::string m_entry;
};

} // namespace quillon
