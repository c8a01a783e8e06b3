/*
 * Decides whether this launch is the session's only running instance. With a session bus it
 * registers a GApplication subclass under the identifier: the first registrant owns the name and
 * is kept in a BusInstance, which passes each "activate" signal, with the startup id captured in
 * before_emit, to the handler. A later registrant is remote and instead calls Activate on the
 * owner, retrying while that owner is vanishing. Without a bus it falls back to an exclusive flock
 * on a file in the runtime folder, held by LockInstance until it is destroyed.
 */
#include "platform/linux/single_instance/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

// A GApplication that keeps the startup-notification id of each activation: the plain class
// hands "activate" no platform data, and the window manager needs the id's time to let the
// shown window take the focus.
struct QuillonInstanceApp {
    // Must stay the first member, so that a pointer to this struct and to its GApplication are the
    // same address.
    GApplication parent;
    // A g_free-owned copy of the current request's startup id, or null; replaced on each emit and
    // freed in finalize.
    char* startup_id;
};
struct QuillonInstanceAppClass {
    GApplicationClass parent_class;
};

// Defines quillon_instance_app_get_type and quillon_instance_app_parent_class, and requires the
// class_init and init functions below.
G_DEFINE_TYPE(QuillonInstanceApp, quillon_instance_app, G_TYPE_APPLICATION)

namespace {

// The cast holds because parent is the first member of QuillonInstanceApp.
QuillonInstanceApp* as_instance_app(gpointer object) {
    return reinterpret_cast<QuillonInstanceApp*>(object);
}

// GApplication calls before_emit with each incoming request's platform data before emitting the
// signal it carries, so startup_id is current when on_activate_signal reads it. The old id is
// cleared first, so a request without one leaves null rather than the previous id. Chaining to the
// parent keeps GApplication's own handling.
void instance_app_before_emit(GApplication* application, GVariant* platform_data) {
    auto* self = as_instance_app(application);
    g_clear_pointer(&self->startup_id, g_free);
    const char* id = nullptr;
    if (platform_data && g_variant_lookup(platform_data, "desktop-startup-id", "&s", &id))
        self->startup_id = g_strdup(id);
    G_APPLICATION_CLASS(quillon_instance_app_parent_class)->before_emit(application, platform_data);
}

// The id is freed before chaining, because the parent's finalize ends the object's life.
void instance_app_finalize(GObject* object) {
    g_clear_pointer(&as_instance_app(object)->startup_id, g_free);
    G_OBJECT_CLASS(quillon_instance_app_parent_class)->finalize(object);
}

} // namespace

static void quillon_instance_app_class_init(QuillonInstanceAppClass* klass) {
    G_APPLICATION_CLASS(klass)->before_emit = instance_app_before_emit;
    G_OBJECT_CLASS(klass)->finalize = instance_app_finalize;
}

static void quillon_instance_app_init(QuillonInstanceApp* self) {
    self->startup_id = nullptr;
}

namespace quillon::single_instance {
namespace {

// Returns the message and clears the error back to null, so the same variable can receive a later
// error.
std::string take_error(GError*& error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// The object path GApplication exports for an identifier: "/" and the dots as slashes.
std::string object_path(const std::string& identifier) {
    // Hyphens also become underscores: "a.b-c" gives "/a/b_c".
    std::string path = "/" + identifier;
    for (char& c : path)
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    return path;
}

// Owns one reference to the registered application; the destructor disconnects this object's
// handler before dropping it, so no signal reaches a destroyed BusInstance.
class BusInstance final : public Instance {
public:
    explicit BusInstance(GApplication* application)
        : m_application(application) {
        g_signal_connect(application, "activate", G_CALLBACK(on_activate_signal), this);
    }
    ~BusInstance() override {
        g_signal_handlers_disconnect_by_data(m_application, this);
        g_object_unref(m_application);
    }

    // A request that came with no handler set is replayed once and cleared by std::exchange;
    // setting an empty handler leaves it pending.
    void on_activate(ActivateHandler handler) override {
        m_handler = std::move(handler);
        if (m_pending && m_handler)
            m_handler(*std::exchange(m_pending, std::nullopt));
    }
    std::string kind() const override { return "session bus"; }

private:
    // Reads the id stored by instance_app_before_emit for this request; null becomes an empty
    // string. Without a handler, only the latest request is kept, since m_pending is overwritten.
    static void on_activate_signal(GApplication* application, gpointer data) {
        auto* self = static_cast<BusInstance*>(data);
        const char* id = as_instance_app(application)->startup_id;
        std::string startup_id = id ? id : "";
        if (self->m_handler)
            self->m_handler(startup_id);
        else
            self->m_pending = startup_id;
    }

    GApplication* m_application;
    ActivateHandler m_handler;
    std::optional<std::string> m_pending;
};

// The lock lasts as long as the descriptor stays open; closing it in the destructor releases the
// flock.
class LockInstance final : public Instance {
public:
    explicit LockInstance(int fd)
        : m_fd(fd) {}
    ~LockInstance() override { ::close(m_fd); }
    // No other launch can reach this one without a bus.
    void on_activate(ActivateHandler) override {}
    std::string kind() const override { return "lock file"; }

private:
    int m_fd;
};

Result<Claim> claim_by_lock(const std::string& identifier) {
    // The user's runtime folder ($XDG_RUNTIME_DIR), or GLib's per-user fallback without one.
    std::filesystem::path dir = g_get_user_runtime_dir();
    std::error_code ec;
    // A failed creation is ignored here and surfaces as the open error below.
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path path = dir / (identifier + ".lock");
    // O_CLOEXEC keeps an exec'd child from inheriting the descriptor and holding the lock on; mode
    // 0600 limits the file to the user.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("Cannot create the lock file " + path.string() + ": " + std::strerror(errno));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; that case means
    // another instance runs, and any other errno is a real failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return Claim{Claim::Outcome::AlreadyRunning, nullptr};
        return fail("Cannot lock " + path.string() + ": " + std::strerror(cause));
    }
    return Claim{Claim::Outcome::First, std::make_unique<LockInstance>(fd)};
}

// Asks the running instance to show itself; it answers once it has done so.
Result<void> activate_remote(GDBusConnection* bus, const std::string& identifier,
                             const std::string& startup_id, bool& gone) {
    // The startup id travels under "desktop-startup-id", the key instance_app_before_emit reads in
    // the running instance.
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
    if (!startup_id.empty())
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id",
                              g_variant_new_string(startup_id.c_str()));
    GError* error = nullptr;
    // NO_AUTO_START keeps the bus from launching anything for this name; the call waits up to
    // 10000 ms and has no cancellable.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, identifier.c_str(), object_path(identifier).c_str(), "org.freedesktop.Application",
        "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        return ok();
    }
    // gone is set only when nobody owns the name any more, that is, when the instance ended
    // between registration and this call; claim retries only in that case.
    gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    return fail(take_error(error));
}

} // namespace

Result<Claim> claim(const std::string& identifier, const std::string& startup_id) {
    // The identifier doubles as the bus name and the object path, so it must be a valid
    // application id.
    if (!g_application_id_is_valid(identifier.c_str()))
        return fail("The application identifier " + identifier + " is not a valid bus name");
    GError* error = nullptr;
    // A missing session bus is not an error: the error is dropped and the lock file decides.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return claim_by_lock(identifier);
    }
    // A running instance that is just ending (a restart after an update execs the new program
    // while the bus may not yet have dropped the old one's name) is met again a moment later.
    std::string last_error;
    // At most 20 attempts, 50 ms apart, about one second in all. Each attempt creates a new
    // application object, since one that found itself remote is released.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto* application = G_APPLICATION(
            g_object_new(quillon_instance_app_get_type(), "application-id", identifier.c_str(),
                         "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
        // A registration failure releases both references and fails; on success, ownership of
        // application passes to BusInstance.
        if (!g_application_register(application, nullptr, &error)) {
            g_object_unref(application);
            g_object_unref(bus);
            return fail("Cannot register " + identifier +
                        " on the session bus: " + take_error(error));
        }
        // Not remote means this process now owns the name and is the instance.
        if (!g_application_get_is_remote(application)) {
            g_object_unref(bus);
            return Claim{Claim::Outcome::First, std::make_unique<BusInstance>(application)};
        }
        g_object_unref(application);
        bool gone = false;
        auto activated = activate_remote(bus, identifier, startup_id, gone);
        if (activated) {
            g_object_unref(bus);
            return Claim{Claim::Outcome::HandedOver, nullptr};
        }
        last_error = activated.message();
        // Only a vanished owner is worth another attempt; any other failure ends the loop with its
        // message.
        if (!gone)
            break;
        g_usleep(50 * 1000);
    }
    g_object_unref(bus);
    // Reached after one non-vanishing failure or 20 vanished ones; last_error holds the latest
    // reason.
    return fail(std::string(kAlreadyRunning) + ", but it does not answer: " + last_error);
}

} // namespace quillon::single_instance
