#include "shell/shell_app.h"

#include "log/logging.h"
#include "shell/background_jobs.h"
#include "shell/event_name.h"
#include "shell/main_thread.h"
#include "shell/message_dialog.h"
#include "shell/page_message.h"
#include "shell/scheme_response.h"
#include "shell/url_opener.h"
#include "shell/window_shape.h"
#include "util/quit_signal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <thread>
#include <webkit2/webkit2.h>

namespace quillon::shell {

extern const unsigned char bridge_script[];
extern const std::size_t bridge_script_size;

namespace {

auto log() {
    return logging::logger("quillon_shell");
}

constexpr const char* kMessageHandler = "quillon";
// Events sent while a window's page loads wait for it; the newest ones are kept.
constexpr std::size_t kHeldScriptLimit = 32;
// Hands an event to the page's bridge. `{event, payload}` goes into the script as JSON text in
// a string literal, parsed on the page: an object literal would treat a "__proto__" key of a
// payload as the object's prototype. The script's value is always undefined, so the reply
// carries nothing to convert.
constexpr std::string_view kDispatchHead =
    "void (window.__quillonDispatch && window.__quillonDispatch(JSON.parse(";
constexpr std::string_view kDispatchTail = ")));";

bool is_local_uri(const char* uri) {
    std::string prefix = std::string(kPageOrigin) + "/";
    return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

// The text under `key` of a page's object, or "" when it is absent or not a text: a page may
// post any shape, and a mismatched type must not throw out of a signal handler.
std::string text_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string to_js(const nlohmann::json& value) {
    // ASCII-only JSON is a valid script literal whatever the text holds.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace

struct WebWindow {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    ShellApp::Impl* impl = nullptr;
    // The last button press on the page, for the window drag that a page asks for afterwards.
    bool has_press = false;
    guint press_button = 0;
    double press_x = 0, press_y = 0;
    guint32 press_time = 0;
    // Until its page has loaded, a script sent to the window would run in no page or in one
    // whose bridge is not there yet: such scripts are held and sent once the load finishes.
    bool page_loaded = false;
    std::deque<std::string> held_scripts;
};

struct ShellApp::Impl {
    ShellApp* app = nullptr;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
    int exit_status = 0;
    // The updater's network work, off the main loop.
    BackgroundJobs jobs;

    WebWindow* find(std::string_view label) {
        auto found = windows.find(label);
        return found == windows.end() ? nullptr : found->second.get();
    }

    void send_to_window(WebWindow& window, const std::string& event,
                        const nlohmann::json& payload) {
        send_to_window(window, dispatch_script(event, payload));
    }

    void send_to_window(WebWindow& window, std::string_view script) {
        if (!window.page_loaded) {
            if (window.held_scripts.size() == kHeldScriptLimit)
                window.held_scripts.pop_front();
            window.held_scripts.emplace_back(script);
            return;
        }
        if (!is_local_uri(webkit_web_view_get_uri(window.view)))
            return;
        webkit_web_view_evaluate_javascript(window.view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // The script that delivers one event. Built once per event for all windows: the meter and
    // the overlay send one every 80 ms. A script of its own per event costs the web process a
    // small parse, where a fixed script with the message as its argument costs this process a
    // round of GVariant and JavaScript value conversion per window.
    static std::string dispatch_script(const std::string& event, const nlohmann::json& payload) {
        std::string script(kDispatchHead);
        script += to_js(to_js({{"event", event}, {"payload", payload}}));
        script += kDispatchTail;
        return script;
    }

    void handle_message(WebWindow& window, const nlohmann::json& message, CommandResolver resolver);
    void handle_shell_operation(WebWindow& window, const std::string& operation,
                                const nlohmann::json& args, const CommandResolver& resolver);
    void forget_window(WebWindow* window);
};

namespace {

// --- the asset scheme ---------------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<ShellApp::Impl*>(data);
    const auto& config = impl->app->config();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    SchemeResponse answer;
    if (config.assets)
        answer =
            answer_scheme_request(*config.assets, config.content_security_policy, uri ? uri : "");
    else
        answer =
            answer_scheme_request(MapAssetSource{}, config.content_security_policy, uri ? uri : "");
    auto* bytes = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, answer.status, answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!answer.content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.content_security_policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// --- navigation ---------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_local_uri(uri) || target == kPageOrigin || target == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Our windows only ever show our own pages; web links go to the user's browser, and only
    // when the user followed them.
    webkit_policy_decision_ignore(decision);
    bool by_user = webkit_navigation_action_is_user_gesture(action);
    if (by_user && (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0)) {
        if (auto opened = open_with_system(std::string(target)); !opened)
            log()->warn("Failed to open {}: {}", target, opened.message());
    } else if (!is_local_uri(uri)) {
        log()->warn("Refused to navigate to {}", target);
    }
    return TRUE;
}

// --- the page bridge ----------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    CommandResolver resolver([js, reply](bool ok, ReplyValue value) {
        // The value is JSON text already: it goes into the answer as it is, never parsed again.
        std::string text = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
        text.reserve(text.size() + value.text().size() + 1);
        text += value.text();
        text += '}';
        auto deliver = [js, reply, text = std::move(text)]() mutable {
            // Taken over by length, as bytes: the web view copies ASCII text as it is, where a
            // C string of many megabytes would be measured and converted first.
            auto* owned = new std::string(std::move(text));
            GBytes* bytes = g_bytes_new_with_free_func(
                owned->data(), owned->size(),
                [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
            JSCValue* result = jsc_value_new_string_from_bytes(js, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        post_to_main(std::move(deliver));
    });

    if (!is_local_uri(webkit_web_view_get_uri(window->view))) {
        resolver.reject("Calls are only accepted from the application's own pages");
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        resolver.reject("Malformed call from the page");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto message = read_page_message(text ? text : "");
    g_free(text);
    if (!message) {
        resolver.reject(message.message());
        return TRUE;
    }
    window->impl->handle_message(*window, *message, resolver);
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->has_press = true;
    window->press_button = event->button;
    window->press_x = event->x_root;
    window->press_y = event->y_root;
    window->press_time = event->time;
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<WebWindow*>(data)->has_press = false;
    return FALSE;
}

// A page loading anew (a reload) holds the events sent meanwhile; a finished load (also one
// that failed) sends what was held, in order.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        window->page_loaded = false;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    window->page_loaded = true;
    std::deque<std::string> held;
    held.swap(window->held_scripts);
    for (const auto& script : held)
        window->impl->send_to_window(*window, script);
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(window->window));
    window->impl->send_to_window(*window, "quillon:focus", active);
}

gboolean on_draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// The window manager's close (Alt+F4, a task bar's Close, i3's kill) of a window that lives as
// long as the program: it is hidden as the page's own close button does, its page kept.
gboolean on_delete_hide(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);
    return TRUE;
}

void show_gtk_window(GtkWidget* widget) {
    gtk_widget_show(widget);
    // An on-screen display is stacked by nobody but us: a window that came up since (a
    // fullscreen one) would cover it, so it goes to the top at every show.
    if (gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_POPUP)
        if (GdkWindow* gdk_window = gtk_widget_get_window(widget))
            gdk_window_raise(gdk_window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->impl->forget_window(window);
}

// --- automation ---------------------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<ShellApp::Impl*>(data);
    WebWindow* main = impl->find("main");
    if (!main && !impl->windows.empty())
        main = impl->windows.begin()->second.get();
    return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<ShellApp::Impl*>(data);
    const auto& config = impl->app->config();
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

// --- windows ------------------------------------------------------------------------------

void apply_min_size(GtkWindow* window, const WindowOptions& options) {
    if (!options.min_width && !options.min_height)
        return;
    GdkGeometry hints{};
    hints.min_width = options.min_width.value_or(0);
    hints.min_height = options.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

} // namespace

void ShellApp::Impl::forget_window(WebWindow* window) {
    std::string label = window->label;
    {
        std::lock_guard lock(app->m_labels_mutex);
        app->m_labels.erase(label);
    }
    auto found = windows.find(label);
    if (found == windows.end() || found->second.get() != window)
        return;
    // Signal handlers still run on this object during the destroy; release it afterwards.
    WebWindow* released = found->second.release();
    windows.erase(found);
    post_to_main([released] { delete released; });
}

void ShellApp::Impl::handle_message(WebWindow& window, const nlohmann::json& message,
                                    CommandResolver resolver) {
    const auto kind = text_at(message, "kind");
    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    if (kind == "invoke") {
        if (!message.contains("command") || !message["command"].is_string()) {
            resolver.reject("Malformed call from the page: no command name");
            return;
        }
        std::string command = message["command"].get<std::string>();
        bool handled = app->m_commands && app->m_commands(*app, command, args, resolver);
        if (!handled)
            resolver.reject("Command " + command + " not found");
        return;
    }
    if (kind == "shell") {
        std::string operation = text_at(message, "operation");
        if (operation.empty()) {
            resolver.reject("Malformed call from the page: no operation name");
            return;
        }
        bool local = is_local_uri(webkit_web_view_get_uri(window.view));
        if (!app->m_config.is_allowed ||
            !app->m_config.is_allowed(window.label, local, operation)) {
            resolver.reject(operation + " not allowed in the window " + window.label);
            return;
        }
        handle_shell_operation(window, operation, args, resolver);
        return;
    }
    resolver.reject("Malformed call from the page");
}

void ShellApp::Impl::handle_shell_operation(WebWindow& window, const std::string& operation,
                                            const nlohmann::json& args,
                                            const CommandResolver& resolver) {
    auto answer = [&resolver](const Result<void>& result) {
        if (result)
            resolver.resolve(nullptr);
        else
            resolver.reject(result.message());
    };
    auto& services = app->m_services;
    GtkWindow* gtk_window = GTK_WINDOW(window.window);

    if (operation == "app:name")
        return resolver.resolve(app->m_config.product_name);
    if (operation == "app:version")
        return resolver.resolve(app->m_config.version);
    if (operation == "window:minimize") {
        gtk_window_iconify(gtk_window);
        return resolver.resolve(nullptr);
    }
    if (operation == "window:hide") {
        gtk_widget_hide(window.window);
        return resolver.resolve(nullptr);
    }
    if (operation == "window:show") {
        show_gtk_window(window.window);
        return resolver.resolve(nullptr);
    }
    if (operation == "window:close") {
        resolver.resolve(nullptr);
        GtkWidget* widget = window.window;
        post_to_main([impl = this, label = window.label, widget] {
            if (impl->find(label) && impl->find(label)->window == widget)
                gtk_widget_destroy(widget);
        });
        return;
    }
    if (operation == "window:set_shadow") {
        // On X11 the window manager's compositor draws window shadows; a client cannot switch
        // them, so the request is accepted and changes nothing.
        return resolver.resolve(nullptr);
    }
    if (operation == "window:start_dragging") {
        if (!window.has_press)
            return resolver.reject("No mouse button is held down over the window");
        gtk_window_begin_move_drag(gtk_window, static_cast<gint>(window.press_button),
                                   static_cast<gint>(window.press_x),
                                   static_cast<gint>(window.press_y), window.press_time);
        window.has_press = false;
        return resolver.resolve(nullptr);
    }
    if (operation.rfind("autostart:", 0) == 0) {
        auto service = services.launch_at_login;
        if (!service)
            return resolver.reject("Launch at login is not available");
        if (operation == "autostart:is_enabled") {
            auto enabled = service->is_enabled();
            return enabled ? resolver.resolve(*enabled) : resolver.reject(enabled.message());
        }
        if (operation == "autostart:enable")
            return answer(service->enable());
        if (operation == "autostart:disable")
            return answer(service->disable());
    }
    if (operation == "updater:check") {
        // Network work stays off the main loop.
        jobs.start([updater = services.updater, resolver] {
            auto offer = updater->check();
            if (!offer)
                return resolver.reject(offer.message());
            if (!*offer)
                return resolver.resolve(nullptr);
            const UpdateOffer& o = **offer;
            nlohmann::json value = {{"version", o.version}, {"currentVersion", o.current_version}};
            if (o.date)
                value["date"] = *o.date;
            if (o.body)
                value["body"] = *o.body;
            resolver.resolve(std::move(value));
        });
        return;
    }
    if (operation == "updater:download_and_install") {
        std::string channel = text_at(args, "channel");
        std::string label = window.label;
        jobs.start([updater = services.updater, resolver, channel, label, impl = this] {
            auto progress = [&](const nlohmann::json& event) {
                if (channel.empty())
                    return;
                post_to_main([impl, label, channel, event] {
                    if (WebWindow* target = impl->find(label))
                        impl->send_to_window(*target, channel, event);
                });
            };
            auto installed = updater->download_and_install(progress);
            if (installed)
                resolver.resolve(nullptr);
            else
                resolver.reject(installed.message());
        });
        return;
    }
    if (operation == "process:restart")
        return answer(services.restarter->relaunch());
    resolver.reject("Unknown shell operation " + operation);
}

// --- ShellApp -----------------------------------------------------------------------------

ShellApp::ShellApp(ShellConfig config, CommandHandler commands, RunOptions options)
    : m_config(std::move(config))
    , m_commands(std::move(commands))
    , m_options(options)
    , m_impl(std::make_unique<Impl>()) {
    m_impl->app = this;
    if (auto dirs = resolve_app_dirs(m_config.identifier))
        m_dirs = *dirs;
    else
        log()->error("{}", dirs.message());
}

ShellApp::~ShellApp() {
    m_tray.reset();
    for (auto& [label, window] : m_impl->windows)
        g_signal_handlers_disconnect_by_data(window->window, window.get());
    m_impl->windows.clear();
    if (m_impl->context)
        g_object_unref(m_impl->context);
}

int ShellApp::run(ShellConfig config, SetupHook setup, CommandHandler commands,
                  RunOptions options) {
    mark_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to run the application: cannot open the display\n");
        return 1;
    }
    std::shared_ptr<ShellApp> app(new ShellApp(std::move(config), std::move(commands), options));
    Impl& impl = *app->m_impl;

    // One web context for every window, with its data kept under the application's folder
    // so that the pages' local storage survives restarts.
    WebKitWebsiteDataManager* data = nullptr;
    if (app->m_dirs) {
        auto base = (app->m_dirs->data / "webview").string();
        auto cache = (app->m_dirs->cache / "webview").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    // The web process otherwise keeps its caches and garbage until the whole machine runs low:
    // with a limit, it purges them and collects garbage whenever its own footprint passes 40 MB
    // (strictly past 60 MB). That saves it 7 MiB at idle and about 10 MiB after dictations.
    // Each check that finds it past a threshold costs a purge of about 50 ms, so it checks
    // every 30 s (every 10 s cost 0.4 % of a core while idle). The kill threshold stays off:
    // the process is never ended for its size.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 100);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.6);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 30);
    impl.context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    // Our own pages, served with no-store, never navigated back and forth: the smallest
    // caches serve them as well as a browser's would.
    webkit_web_context_set_cache_model(impl.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(impl.context, TRUE);
        g_signal_connect(impl.context, "automation-started", G_CALLBACK(on_automation_started),
                         &impl);
    }
    std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(impl.context, scheme.c_str(), on_scheme_request, &impl,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    for (const auto& window : app->m_config.windows) {
        if (auto created = app->create_window(window); !created) {
            std::fprintf(stderr, "Failed to run the application: %s\n", created.message().c_str());
            return 1;
        }
    }

    if (setup) {
        if (auto ready = setup(*app); !ready) {
            log()->error("Start-up failed: {}", ready.message());
            std::fprintf(stderr, "Quillon could not start: %s\n", ready.message().c_str());
            // Windows that can no longer work stand neither beside nor behind the message.
            for (auto& [label, window] : impl.windows)
                gtk_widget_hide(window->window);
            show_message_dialog(MessageKind::Error, app->m_config.product_name,
                                "Quillon could not start", ready.message());
            return 1;
        }
    }

    gtk_main();
    // However the main loop came to end, the program is ending now: the updater's waits end,
    // and its threads with them, before the windows they report to are gone.
    quit::request();
    impl.jobs.join_all();
    return impl.exit_status;
}

std::optional<std::filesystem::path> ShellApp::app_data_dir() const {
    if (!m_dirs)
        return std::nullopt;
    return m_dirs->data;
}

std::optional<std::filesystem::path> ShellApp::app_log_dir() const {
    if (!m_dirs)
        return std::nullopt;
    return m_dirs->logs;
}

Result<void> ShellApp::emit(const std::string& event, const nlohmann::json& payload) {
    QTRY(check_event_name(event));
    auto self = shared_from_this();
    auto deliver = [self, script = Impl::dispatch_script(event, payload)] {
        for (auto& [label, window] : self->m_impl->windows)
            self->m_impl->send_to_window(*window, script);
    };
    if (on_main_thread())
        deliver();
    else
        post_to_main(std::move(deliver));
    return ok();
}

bool ShellApp::has_window(std::string_view label) const {
    std::lock_guard lock(m_labels_mutex);
    return m_labels.count(label) > 0;
}

Result<void> ShellApp::show_window(std::string_view label) {
    if (!has_window(label))
        return fail("Window not found: " + std::string(label));
    auto self = shared_from_this();
    auto work = [self, label = std::string(label)] {
        if (WebWindow* window = self->m_impl->find(label))
            show_gtk_window(window->window);
    };
    // Callers on other threads may hold locks the main thread waits for: queue, never wait.
    if (on_main_thread())
        work();
    else
        post_to_main(std::move(work));
    return ok();
}

Result<void> ShellApp::hide_window(std::string_view label) {
    if (!has_window(label))
        return fail("Window not found: " + std::string(label));
    auto self = shared_from_this();
    auto work = [self, label = std::string(label)] {
        if (WebWindow* window = self->m_impl->find(label))
            gtk_widget_hide(window->window);
    };
    if (on_main_thread())
        work();
    else
        post_to_main(std::move(work));
    return ok();
}

Result<void> ShellApp::focus_window(std::string_view label) {
    WebWindow* window = m_impl->find(label);
    if (!window)
        return fail("Window not found: " + std::string(label));
    gtk_window_present(GTK_WINDOW(window->window));
    return ok();
}

Result<void> ShellApp::present_window(std::string_view label, const std::string& startup_id) {
    if (!on_main_thread())
        return fail("Windows can only be presented on the main thread");
    if (!m_impl->find(label)) {
        // Closed (through the window manager or the page): made anew from the configuration.
        auto configured = std::find_if(m_config.windows.begin(), m_config.windows.end(),
                                       [&](const WindowOptions& w) { return w.label == label; });
        if (configured == m_config.windows.end())
            return fail("Window not found: " + std::string(label));
        QTRY(create_window(*configured));
    }
    WebWindow* window = m_impl->find(label);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    // The launch's startup id carries the time of the user's click ("..._TIME<ms>"); with it
    // the window manager lets the window take the focus, and the launch feedback ends.
    if (!startup_id.empty())
        gtk_window_set_startup_id(gtk_window, startup_id.c_str());
    guint32 time = GDK_CURRENT_TIME;
    if (auto at = startup_id.rfind("_TIME"); at != std::string::npos)
        time = static_cast<guint32>(std::strtoul(startup_id.c_str() + at + 5, nullptr, 10));
    // Without a launch time, the X server's own "now" stands for it: the request comes from the
    // user's launch just made, where GTK would take the last input this program saw, which the
    // window manager's focus-stealing prevention may find older than the user's latest click.
    gtk_widget_realize(window->window);
    GdkWindow* gdk_window = gtk_widget_get_window(window->window);
    if (time == GDK_CURRENT_TIME && gdk_window && GDK_IS_X11_WINDOW(gdk_window))
        time = gdk_x11_get_server_time(gdk_window);
    gtk_window_deiconify(gtk_window);
    // Shows a hidden window with this time as its user time, or de-iconifies, raises and
    // focuses a mapped one.
    gtk_window_present_with_time(gtk_window, time);
    return ok();
}

std::optional<MonitorInfo> ShellApp::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR's primary output (Xvfb, some multi-head set-ups) name none; the
    // first monitor is then the one the desktop treats as primary.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area); // already in logical pixels
    return MonitorInfo{area.width, area.height,
                       static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

Result<void> ShellApp::create_window(const WindowOptions& options) {
    if (!on_main_thread())
        return fail("Windows can only be created on the main thread");
    if (options.label.empty())
        return fail("A window needs a label");
    if (m_impl->find(options.label))
        return fail("A window with the label " + options.label + " already exists");

    auto window = std::make_unique<WebWindow>();
    window->label = options.label;
    window->impl = m_impl.get();
    window->content = webkit_user_content_manager_new();

    const char* allow[] = {"quillon://localhost/*", nullptr};
    std::string label_script =
        "Object.defineProperty(window,'__quillonWindowLabel',{value:" + to_js(options.label) +
        "});";
    std::string bridge(reinterpret_cast<const char*>(bridge_script), bridge_script_size);
    for (const std::string* source : {&label_script, &bridge}) {
        WebKitUserScript* script =
            webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(window->content, script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(
        window->content, kMessageHandler, nullptr);
    g_signal_connect(
        window->content,
        (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
        G_CALLBACK(on_script_message), window.get());

    // Every window's page runs in one web process: the pages share their origin, their code
    // and their data, and a process of their own would cost each window its whole footprint
    // again. A related view takes its context and automation state from the first window.
    if (WebWindow* first =
            m_impl->windows.empty() ? nullptr : m_impl->windows.begin()->second.get())
        window->view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first->view,
                                         "user-content-manager", window->content, nullptr));
    else
        window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                    m_impl->context, "user-content-manager",
                                                    window->content, "is-controlled-by-automation",
                                                    m_options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(window->content); // the view holds it now
    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The pages are flat 2D interfaces that gain nothing from GPU compositing. Where GL is
    // drawn in software its context costs the web process about 90 MiB, and the overlay's
    // animation costs more CPU through it than painted directly.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    g_signal_connect(window->view, "button-press-event", G_CALLBACK(on_button_press), window.get());
    g_signal_connect(window->view, "button-release-event", G_CALLBACK(on_button_release),
                     window.get());

    if (options.disable_lcd_text)
        g_object_set(gtk_settings_get_default(), "gtk-xft-rgba", "none", nullptr);

    // A popup window is override-redirect: no window manager touches it.
    window->window =
        gtk_window_new(options.on_screen_display ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, options.title.c_str());
    if (options.on_screen_display)
        // Compositors and accessibility tools tell a status display from a menu by its type.
        gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_default_size(gtk_window, options.width, options.height);
    gtk_window_set_resizable(gtk_window, options.resizable);
    gtk_window_set_decorated(gtk_window, options.decorations);
    gtk_window_set_keep_above(gtk_window, options.always_on_top);
    apply_min_size(gtk_window, options);
    if (!options.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(window->view), options.width, options.height);
    if (!options.focus) {
        // A window that must not take the focus from the application the user works in.
        gtk_window_set_accept_focus(gtk_window, FALSE);
        gtk_window_set_focus_on_map(gtk_window, FALSE);
    }
    if (options.centered)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    else if (options.x && options.y)
        gtk_window_move(gtk_window, *options.x, *options.y);
    if (!m_config.default_icon_rgba.empty() &&
        m_config.default_icon_rgba.size() ==
            static_cast<std::size_t>(m_config.default_icon_width * m_config.default_icon_height *
                                     4)) {
        GdkPixbuf* icon =
            gdk_pixbuf_new_from_data(m_config.default_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     m_config.default_icon_width, m_config.default_icon_height,
                                     m_config.default_icon_width * 4, nullptr, nullptr);
        gtk_window_set_icon(gtk_window, icon);
        g_object_unref(icon);
    }
    if (options.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window->window)))
            gtk_widget_set_visual(window->window, visual);
        gtk_widget_set_app_paintable(window->window, TRUE);
        g_signal_connect(window->window, "draw", G_CALLBACK(on_draw_transparent), nullptr);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(window->view, &clear);
        if (options.pill_margin)
            keep_pill_shape(window->window, options.width, options.height, *options.pill_margin);
    }
    if (options.hide_on_close)
        g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete_hide), nullptr);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    g_signal_connect(window->window, "notify::is-active", G_CALLBACK(on_active_changed),
                     window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroy), window.get());

    std::string page = std::string(kPageOrigin) + "/" + options.page;
    webkit_web_view_load_uri(window->view, page.c_str());
    gtk_widget_show(GTK_WIDGET(window->view));
    if (options.visible) {
        if (options.focus)
            gtk_window_present(gtk_window);
        else
            show_gtk_window(window->window);
    }

    {
        std::lock_guard lock(m_labels_mutex);
        m_labels.insert(options.label);
    }
    m_impl->windows.emplace(options.label, std::move(window));
    return ok();
}

Result<void> ShellApp::create_tray_icon(TrayIconOptions options) {
    if (!on_main_thread())
        return fail("The tray icon can only be created on the main thread");
    auto icon = QTRY(TrayIcon::create(std::move(options)));
    m_tray = std::move(icon);
    return ok();
}

void ShellApp::exit(int status) {
    // Raised here, before the main loop has even ended, so that every wait on the outside world
    // (a sign-in, a request to a silent service) is already ending while the windows close.
    quit::request();
    auto self = shared_from_this();
    post_to_main([self, status] {
        self->m_impl->exit_status = status;
        gtk_main_quit();
    });
}

} // namespace quillon::shell
