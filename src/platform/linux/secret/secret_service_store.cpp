#include "platform/linux/secret/secret_service_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <memory>

namespace quillon {

namespace {

const SecretSchema* token_schema() {
    static const SecretSchema schema = {"dev.quillon.Quillon.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

std::string describe(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

// Asks the bus whether a Secret Service runs or can be started, without starting it.
bool bus_offers(GDBusConnection* bus, const char* method, const char* name) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_strcmp0(method, "NameHasOwner") == 0 ? g_variant_new("(s)", name) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw);
    ErrorPtr error(raw);
    if (!reply)
        return false;
    std::unique_ptr<GVariant, VariantUnref> owned(reply);
    if (g_strcmp0(method, "NameHasOwner") == 0) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        return has;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* each = nullptr;
    while (g_variant_iter_next(names, "&s", &each))
        if (g_strcmp0(each, name) == 0)
            found = true;
    g_variant_iter_free(names);
    return found;
}

} // namespace

SecretServiceStore::SecretServiceStore(std::string entry)
    : m_entry(std::move(entry)) {}

Result<std::optional<std::string>> SecretServiceStore::read() {
    GError* raw = nullptr;
    PasswordPtr secret(secret_password_lookup_sync(token_schema(), nullptr, &raw, "application",
                                                   kApplication, "entry", m_entry.c_str(),
                                                   nullptr));
    ErrorPtr error(raw);
    if (error)
        return fail("Could not read from the system keyring: " + describe(error.get()));
    if (!secret)
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(secret.get()));
}

Result<void> SecretServiceStore::write(std::string_view secret) {
    std::string value(secret);
    std::string label = "Quillon " + m_entry;
    GError* raw = nullptr;
    gboolean stored = secret_password_store_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &raw,
        "application", kApplication, "entry", m_entry.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!stored)
        return fail("Could not write to the system keyring: " + describe(error.get()));
    return ok();
}

Result<void> SecretServiceStore::remove() {
    GError* raw = nullptr;
    // FALSE without an error only means that there was nothing to remove.
    secret_password_clear_sync(token_schema(), nullptr, &raw, "application", kApplication, "entry",
                               m_entry.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error)
        return fail("Could not remove from the system keyring: " + describe(error.get()));
    return ok();
}

bool SecretServiceStore::reachable() {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!bus)
        return false;
    std::unique_ptr<GDBusConnection, ObjectUnref> owned(bus);
    constexpr const char* kService = "org.freedesktop.secrets";
    return bus_offers(bus, "NameHasOwner", kService) ||
           bus_offers(bus, "ListActivatableNames", kService);
}

CredentialStorePtr make_system_credential_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace quillon
