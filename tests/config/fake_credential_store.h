#pragma once

// An in-memory credential store for unit tests, with switches for an absent or failing store.
// `Installed` makes it the process-wide store for one test and puts the previous one back.

#include "config/credential_store.h"

#include <mutex>

namespace quillon::testing {

class FakeCredentialStore : public CredentialStore {
public:
    Result<std::optional<std::string>> read() override {
        std::lock_guard lock(m_mutex);
        if (auto refused = refusal())
            return *refused;
        if (m_read_failing)
            return fail("Timeout was reached");
        return m_secret;
    }
    Result<void> write(std::string_view secret) override {
        std::lock_guard lock(m_mutex);
        if (auto refused = refusal())
            return *refused;
        m_secret = std::string(secret);
        return ok();
    }
    Result<void> remove() override {
        std::lock_guard lock(m_mutex);
        if (auto refused = refusal())
            return *refused;
        m_secret.reset();
        return ok();
    }
    bool reachable() override {
        std::lock_guard lock(m_mutex);
        return m_reachable;
    }

    std::optional<std::string> secret() const {
        std::lock_guard lock(m_mutex);
        return m_secret;
    }
    void set_secret(std::optional<std::string> secret) {
        std::lock_guard lock(m_mutex);
        m_secret = std::move(secret);
    }
    // No store on this system: every request fails and reachable() says so.
    void set_unreachable() {
        std::lock_guard lock(m_mutex);
        m_reachable = false;
    }
    // A store that is there but refuses requests (locked, dismissed prompt).
    void set_refusing() {
        std::lock_guard lock(m_mutex);
        m_refusing = true;
    }
    // A store that is there but whose reads fail (a D-Bus time-out, a daemon still starting),
    // while writes and removals still work.
    void set_read_failing() {
        std::lock_guard lock(m_mutex);
        m_read_failing = true;
    }

    class Installed {
    public:
        explicit Installed(std::shared_ptr<FakeCredentialStore> store)
            : m_previous(credential_store::set_current(std::move(store))) {}
        ~Installed() { credential_store::set_current(std::move(m_previous)); }

    private:
        CredentialStorePtr m_previous;
    };

private:
    std::optional<Error> refusal() const {
        if (!m_reachable)
            return fail("The name org.freedesktop.secrets was not provided by any service files");
        if (m_refusing)
            return fail("Cannot create an item in a locked collection");
        return std::nullopt;
    }

    mutable std::mutex m_mutex;
    std::optional<std::string> m_secret;
    bool m_reachable = true;
    bool m_refusing = false;
    bool m_read_failing = false;
};

} // namespace quillon::testing
