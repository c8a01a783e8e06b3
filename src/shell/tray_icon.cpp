/*
 * Exports a tray icon as a StatusNotifierItem object on the session bus, with its menu served
 * through a dbusmenu server. TrayIcon::create builds an Impl step by step: bus connection, parsed
 * interface, registered object, menu tree, owned bus name, then a watch on the watcher. A failing
 * step returns an error, and the Impl's destructor releases whatever was already set up. The Impl
 * pointer is the user data of every GDBus and dbusmenu callback, so method calls, property reads,
 * menu clicks and watcher appearances all reach it and the callbacks in its options.
 */
#include "shell/tray_icon.h"

#include <atomic>
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace quillon::shell {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The introspection data GDBus dispatches against: every property is read-only, and only these
// four methods reach on_method_call.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes ownership of `error` and frees it, so each caller passes the GError filled by the failing
// call exactly once; a null error gives "unknown error".
std::string gerror_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

// Each handle stays null or 0 until its step in create succeeds, which lets the destructor run
// safely after a partial create.
struct TrayIcon::Impl {
    TrayIconOptions options;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    guint watcher_watch = 0;
    DbusmenuServer* menu_server = nullptr;
    DbusmenuMenuitem* menu_root = nullptr;
    std::string bus_name;

    // The watch and the object registration go first so that no callback reaches this Impl while
    // it is being torn down; the connection goes last because the other handles were made on it.
    ~Impl() {
        if (watcher_watch)
            g_bus_unwatch_name(watcher_watch);
        if (registration)
            g_dbus_connection_unregister_object(bus, registration);
        if (menu_server)
            g_object_unref(menu_server);
        if (menu_root)
            g_object_unref(menu_root);
        if (node)
            g_dbus_node_info_unref(node);
        if (bus)
            g_object_unref(bus);
    }

    // SNI pixmaps are ARGB32 in network byte order.
    GVariant* pixmaps() const {
        // Builds a one-entry list from the RGBA bytes, or an empty list when there are none. Each
        // pixel (r,g,b,a) is reordered to (a,r,g,b): bytes 10,20,30,255 become 255,10,20,30.
        // Trailing bytes short of a whole pixel stay 0.
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        if (!options.icon_rgba.empty()) {
            std::vector<std::uint8_t> argb(options.icon_rgba.size());
            for (std::size_t i = 0; i + 3 < options.icon_rgba.size(); i += 4) {
                argb[i] = options.icon_rgba[i + 3];
                argb[i + 1] = options.icon_rgba[i];
                argb[i + 2] = options.icon_rgba[i + 1];
                argb[i + 3] = options.icon_rgba[i + 2];
            }
            GVariant* bytes =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", options.icon_width, options.icon_height, bytes);
        }
        return g_variant_builder_end(&list);
    }

    // Answers GDBus property reads by name; any other name gives nullptr, which on_get_property
    // turns into an error. IconName is empty, so the icon is sent only as IconPixmap, and the
    // ToolTip repeats the same pixmaps with options.tooltip as its second string.
    GVariant* property(const char* name) const {
        std::string_view p(name);
        if (p == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (p == "Id")
            return g_variant_new_string(options.id.c_str());
        if (p == "Title")
            return g_variant_new_string(options.title.c_str());
        if (p == "Status")
            return g_variant_new_string("Active");
        if (p == "WindowId")
            return g_variant_new_int32(0);
        if (p == "IconName")
            return g_variant_new_string("");
        if (p == "IconPixmap")
            return pixmaps();
        if (p == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", pixmaps(), options.tooltip.c_str(), "");
        // With menu_on_left_click true the item declares itself a menu, so a host opens the menu
        // on the primary click.
        if (p == "ItemIsMenu")
            return g_variant_new_boolean(options.menu_on_left_click);
        if (p == "Menu")
            return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    // With no callback set, the event is dropped.
    void icon_event(TrayIconEvent event) {
        if (options.on_icon_event)
            options.on_icon_event(event);
    }

    // Asynchronous call with no reply callback, so its outcome is not seen here; each later
    // appearance of the watcher calls it again.
    void register_with_watcher() {
        g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
};

namespace {

// Maps the host's calls to click events that are always ButtonState Up; the x and y arguments are
// not read. Scroll produces no event, but like the others it gets an empty reply.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* impl = static_cast<TrayIcon::Impl*>(data);
    std::string_view m(method);
    // Activate is the host's primary (left) click, sent once the button is released.
    if (m == "Activate")
        impl->icon_event({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                          TrayIconEvent::ButtonState::Up});
    else if (m == "SecondaryActivate")
        impl->icon_event({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Middle,
                          TrayIconEvent::ButtonState::Up});
    else if (m == "ContextMenu")
        impl->icon_event({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right,
                          TrayIconEvent::ButtonState::Up});
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Turns a null from Impl::property into an UnknownProperty error for the caller.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError** error, gpointer data) {
    GVariant* value = static_cast<TrayIcon::Impl*>(data)->property(name);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
}

// With no set_property handler, writes are refused, matching the read-only properties in kItemXml.
const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, nullptr, {}};

// The id comes from the object data attached in create; an item without one, or a missing
// on_menu_event callback, is ignored.
void on_menu_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* impl = static_cast<TrayIcon::Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quillon-id"));
    if (impl->options.on_menu_event && id)
        impl->options.on_menu_event(id);
}

// Runs when the watcher name gets an owner: right after the watch starts if a watcher already
// runs, and each time one reappears.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<TrayIcon::Impl*>(data)->register_with_watcher();
}

// Makes each icon's bus name unique within the process; the pid in the name separates processes.
std::atomic<int> g_item_count{0};

} // namespace

// On each early return the local unique_ptr destroys the Impl, whose destructor frees what the
// earlier steps acquired.
Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayIconOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);

    GError* error = nullptr;
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!impl->bus)
        return fail("Failed to create tray icon: no session bus: " + gerror_text(error));

    impl->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (!impl->node)
        return fail("Failed to create tray icon: " + gerror_text(error));
    // interfaces[0] is the only interface in kItemXml. The user data is the Impl itself, which
    // keeps its address when the unique_ptr is later moved into the TrayIcon.
    impl->registration = g_dbus_connection_register_object(
        impl->bus, kItemPath, impl->node->interfaces[0], &kVTable, impl.get(), nullptr, &error);
    if (!impl->registration)
        return fail("Failed to create tray icon: " + gerror_text(error));

    impl->menu_root = dbusmenu_menuitem_new();
    for (const auto& entry : impl->options.menu) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
        // The item owns the id copy, and g_free releases it when the item is destroyed.
        g_object_set_data_full(G_OBJECT(item), "quillon-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(on_menu_item_activated), impl.get());
        dbusmenu_menuitem_child_append(impl->menu_root, item);
        // Drops this function's own reference once the item is appended under the root.
        g_object_unref(item);
    }
    impl->menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(impl->menu_server, impl->menu_root);

    // For example, pid 4242 and the second icon in the process give
    // "org.kde.StatusNotifierItem-4242-2".
    impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                     std::to_string(++g_item_count);
    // Asks the bus daemon for the name with no flags; creation fails here only when the call
    // itself gets no reply.
    GVariant* reply = g_dbus_connection_call_sync(
        impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", impl->bus_name.c_str(), 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return fail("Failed to create tray icon: cannot own " + impl->bus_name + ": " +
                    gerror_text(error));
    g_variant_unref(reply);

    // Registers now when a watcher runs, and again each time one (re)appears.
    impl->watcher_watch =
        g_bus_watch_name_on_connection(impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, nullptr, impl.get(), nullptr);

    // The constructor is private, so create is the only way to obtain a TrayIcon.
    return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}
TrayIcon::~TrayIcon() = default;

const std::string& TrayIcon::bus_name() const {
    return m_impl->bus_name;
}

} // namespace quillon::shell
