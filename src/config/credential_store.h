#pragma once

// The system's credential store, holding the one secret of the application: the service token
// of the signed-in user. settings.json never holds it. The real backend talks to the Secret
// Service (src/platform/linux/secret); tests swap in an in-memory store.

#include "util/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret; nullopt when there is none. Fails when the store cannot be asked.
    virtual Result<std::optional<std::string>> read() = 0;
    // Stores the secret, replacing an earlier one.
    virtual Result<void> write(std::string_view secret) = 0;
    // Removes the secret; no secret stored is no failure.
    virtual Result<void> remove() = 0;
    // False when no credential store can be reached at all (for example no Secret Service on
    // the session bus), as opposed to one that refused or failed a request.
    virtual bool reachable() = 0;
};

using CredentialStorePtr = std::shared_ptr<CredentialStore>;

namespace credential_store {

// The store that the records use. Until start-up (or a test) sets one, it is the system's store.
CredentialStorePtr current();
// Replaces the current store and gives back the previous one (tests put it back afterwards).
CredentialStorePtr set_current(CredentialStorePtr store);

} // namespace credential_store

// The system's credential store; defined by the platform backend.
CredentialStorePtr make_system_credential_store();

} // namespace quillon
