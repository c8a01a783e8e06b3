/*
 * Holds the process-wide credential store behind one mutex: the first call to current creates the
 * system store lazily, and set_current swaps in another store and returns the previous one.
 */
#include "config/credential_store.h"

#include <mutex>

namespace quillon::credential_store {

namespace {
std::mutex g_mutex;
CredentialStorePtr g_store;
} // namespace

CredentialStorePtr current() {
    std::lock_guard lock(g_mutex);
    if (!g_store)
        g_store = make_system_credential_store();
    return g_store;
}

CredentialStorePtr set_current(CredentialStorePtr store) {
    std::lock_guard lock(g_mutex);
    std::swap(g_store, store);
    return store;
}

} // namespace quillon::credential_store
