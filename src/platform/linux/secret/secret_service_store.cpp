/*
 * Keeps one secret string in the session's Secret Service keyring through libsecret's synchronous
 * calls, keyed by the fixed application attribute and the store's entry name. Every keyring call
 * first builds a QuitCancellable: it refuses to start once quitting has begun, and it cancels a
 * pending call when the quit signal arrives, so a blocked call returns a cancelled error that
 * describe turns into the quit message. GLib results come back as raw pointers and are at once put
 * in unique_ptrs with matching deleters, so every return path frees them. reachable only asks the
 * bus whether the service exists.
 */
#include "platform/linux/secret/secret_service_store.h"

#include "util/quit_signal.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <memory>

namespace quillon {

namespace {

// Lookups match both string attributes, so each entry name holds its own secret. The entry with a
// null name ends the attribute list, and the trailing zero fields fill libsecret's reserved slots.
// The static is built once and its address is passed to every call.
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

// Deleters for the GLib and libsecret values below, so each raw result is released by the owning
// unique_ptr on every return path.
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

// A null error, which write can pass when the store fails without setting one, gives "unknown
// error".
std::string describe(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return kKeyringStoppedByQuit;
    return error && error->message ? error->message : "unknown error";
}

// A cancellable that the quit signal cancels for as long as this lives. A keyring daemon that
// never answers would otherwise hold a call for D-Bus's default time-out (about 25 s), and with
// it Exit. The watcher shares the cancellable, since it may still run on the quitting thread
// while this is destroyed.
class QuitCancellable {
public:
    // m_cancellable is declared first, so it exists when the lambda copies its shared pointer;
    // that copy keeps the GObject alive while the watch's callback may still run.
    QuitCancellable()
        : m_cancellable(g_cancellable_new(), ObjectUnref{})
        , m_watch([cancellable = m_cancellable] {
            g_cancellable_cancel(static_cast<GCancellable*>(cancellable.get()));
        }) {}

    GCancellable* get() const { return static_cast<GCancellable*>(m_cancellable.get()); }
    // True once quitting has begun: the call is then not made at all.
    bool quitting() const { return g_cancellable_is_cancelled(get()); }

private:
    // Kept as shared_ptr<void> with ObjectUnref so the watcher's copy shares ownership; whichever
    // owner goes last drops the reference.
    std::shared_ptr<void> m_cancellable;
    quit::Watch m_watch;
};

// Asks the bus whether a Secret Service runs or can be started, without starting it.
bool bus_offers(GDBusConnection* bus, const char* method, const char* name,
                GCancellable* cancellable) {
    GError* raw = nullptr;
    // NameHasOwner takes the name as its argument and ListActivatableNames takes none, hence the
    // null parameters. Each call is capped at 2000 ms and cut by the cancellable; any error,
    // time-out or cancellation gives false.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_strcmp0(method, "NameHasOwner") == 0 ? g_variant_new("(s)", name) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, cancellable, &raw);
    ErrorPtr error(raw);
    if (!reply)
        return false;
    std::unique_ptr<GVariant, VariantUnref> owned(reply);
    // NameHasOwner answers with one boolean: whether the service runs right now.
    if (g_strcmp0(method, "NameHasOwner") == 0) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        return has;
    }
    // ListActivatableNames returns every name the bus could start; the loop scans the whole list
    // for `name`, borrowing each string ("&s") from the reply, which stays owned until return.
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
    constexpr const char* kFailed = "Could not read from the system keyring: ";
    QuitCancellable cancellable;
    if (cancellable.quitting())
        return fail(std::string(kFailed) + kKeyringNotAskedByQuit);
    GError* raw = nullptr;
    // Both attributes must match. With no match libsecret returns null and sets no error, which
    // becomes an empty optional rather than a failure.
    PasswordPtr secret(secret_password_lookup_sync(token_schema(), cancellable.get(), &raw,
                                                   "application", kApplication, "entry",
                                                   m_entry.c_str(), nullptr));
    ErrorPtr error(raw);
    // An error is checked before the result, so a cancelled or failed lookup is reported as a
    // failure.
    if (error)
        return fail(kFailed + describe(error.get()));
    if (!secret)
        return std::optional<std::string>();
    // The secret is copied into a std::string; PasswordPtr then releases libsecret's buffer.
    return std::optional<std::string>(std::string(secret.get()));
}

Result<void> SecretServiceStore::write(std::string_view secret) {
    constexpr const char* kFailed = "Could not write to the system keyring: ";
    QuitCancellable cancellable;
    if (cancellable.quitting())
        return fail(std::string(kFailed) + kKeyringNotAskedByQuit);
    // A string_view need not end in a null character, so it is copied to get a C string for
    // libsecret.
    std::string value(secret);
    // The label shown in keyring managers: the program's name followed by the entry name.
    std::string label = "Quillon " + m_entry;
    GError* raw = nullptr;
    // Stored in the default collection; storing again with the same attributes replaces the
    // earlier item.
    gboolean stored = secret_password_store_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancellable.get(),
        &raw, "application", kApplication, "entry", m_entry.c_str(), nullptr);
    ErrorPtr error(raw);
    // Success is judged by the return value alone; the error may then be null, which describe
    // reports as unknown.
    if (!stored)
        return fail(kFailed + describe(error.get()));
    return ok();
}

Result<void> SecretServiceStore::remove() {
    constexpr const char* kFailed = "Could not remove from the system keyring: ";
    QuitCancellable cancellable;
    if (cancellable.quitting())
        return fail(std::string(kFailed) + kKeyringNotAskedByQuit);
    GError* raw = nullptr;
    // FALSE without an error only means that there was nothing to remove.
    secret_password_clear_sync(token_schema(), cancellable.get(), &raw, "application", kApplication,
                               "entry", m_entry.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error)
        return fail(kFailed + describe(error.get()));
    return ok();
}

// Never touches the keyring; it asks the session bus whether the Secret Service name is owned now
// or can be started. With no bus it gives false unless quitting. NameHasOwner is asked first and
// ListActivatableNames only when that says no; quitting is checked last, so a check cut by the
// quit signal still gives true.
bool SecretServiceStore::reachable() {
    QuitCancellable cancellable;
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable.get(), &raw);
    ErrorPtr error(raw);
    if (!bus)
        return cancellable.quitting();
    std::unique_ptr<GDBusConnection, ObjectUnref> owned(bus);
    constexpr const char* kService = "org.freedesktop.secrets";
    return bus_offers(bus, "NameHasOwner", kService, cancellable.get()) ||
           bus_offers(bus, "ListActivatableNames", kService, cancellable.get()) ||
           cancellable.quitting();
}

// Uses the default entry, the token's.
CredentialStorePtr make_system_credential_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace quillon
