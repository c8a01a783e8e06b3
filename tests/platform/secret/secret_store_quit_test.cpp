// A keyring daemon that never answers must not hold Exit: each store call ends as soon as the
// quit signal is raised, and once it is, no call asks the keyring at all. The quit signal is
// raised once per process, so these cases have a program of their own.

#include "config/credential_store.h"
#include "config/settings.h"
#include "platform/linux/secret/secret_service_store.h"
#include "util/quit_signal.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quillon;
using namespace std::chrono_literals;

namespace {

// A session bus of this program's own (the session's keyring is not on it), on which a Secret
// Service owns its name and drops every call it gets, so that each caller waits for a reply.
class SilentSecretService {
public:
    SilentSecretService() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out)
            return;
        char line[512];
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (text.rfind("unix:", 0) == 0)
                address = text;
            else if (!text.empty())
                daemon_pid = static_cast<pid_t>(std::stol(text));
        }
        ::pclose(out);
        if (address.empty())
            return;
        // Before GLib starts its threads, which may read the environment.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            g_clear_error(&error);
            return;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owns_name = result == 1; // PRIMARY_OWNER
        g_dbus_connection_add_filter(connection, drop_method_calls, nullptr, nullptr);
    }
    ~SilentSecretService() {
        if (connection)
            g_object_unref(connection);
        if (daemon_pid > 0)
            ::kill(daemon_pid, SIGTERM);
    }

    std::string address;
    pid_t daemon_pid = 0;
    GDBusConnection* connection = nullptr;
    bool owns_name = false;

private:
    static GDBusMessage* drop_method_calls(GDBusConnection*, GDBusMessage* message,
                                           gboolean incoming, gpointer) {
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }
};

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// How long `call` took, which must be well under D-Bus's default time-out of about 25 s.
template <typename Call>
std::chrono::milliseconds time_of(Call call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace

TEST(SecretStoreQuit, QuittingEndsEveryWaitOnTheKeyringAndThenNothingAsksIt) {
    SilentSecretService service;
    ASSERT_TRUE(service.owns_name) << "could not start a private bus with a silent Secret Service";
    fs::path dir =
        fs::temp_directory_path() / ("quillon-secret-quit-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path settings_path = dir / "settings.json";
    {
        std::ofstream out(settings_path, std::ios::binary);
        out << settings::to_file_text(AppSettings::defaults());
    }
    auto previous = credential_store::set_current(std::make_shared<SecretServiceStore>());

    // A read (as the account calls do with the token) and a write (as a sign-in's save does),
    // both waiting on the silent service when the program quits.
    SecretServiceStore store("test-quit");
    auto read = std::async(std::launch::async, [&] {
        auto result = store.read();
        return result ? std::string() : result.message();
    });
    auto write = std::async(std::launch::async, [&] {
        auto result = store.write("tok-quit");
        return result ? std::string() : result.message();
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(read.wait_for(0s), std::future_status::timeout)
        << "the read did not wait: " << read.get();
    ASSERT_EQ(write.wait_for(0s), std::future_status::timeout)
        << "the write did not wait: " << write.get();
    quit::request();
    auto quit_at = std::chrono::steady_clock::now();
    ASSERT_EQ(read.wait_until(quit_at + 1s), std::future_status::ready)
        << "the read still waits on the keyring 1 s after quitting";
    ASSERT_EQ(write.wait_until(quit_at + 1s), std::future_status::ready)
        << "the write still waits on the keyring 1 s after quitting";
    std::string read_message = read.get();
    std::string write_message = write.get();
    EXPECT_TRUE(contains(read_message, "Could not read from the system keyring: ")) << read_message;
    EXPECT_TRUE(contains(read_message, kKeyringStoppedByQuit)) << read_message;
    EXPECT_TRUE(contains(write_message, "Could not write to the system keyring: "))
        << write_message;
    EXPECT_TRUE(contains(write_message, kKeyringStoppedByQuit)) << write_message;

    // Once quitting, each call fails at once without asking.
    struct Case {
        const char* name;
        const char* prefix;
        std::function<Result<void>()> call;
    };
    const std::vector<Case> cases = {
        {"read", "Could not read from the system keyring: ",
         [&]() -> Result<void> {
             auto r = store.read();
             return r ? ok() : Result<void>(fail(r.message()));
         }},
        {"write", "Could not write to the system keyring: ", [&] { return store.write("x"); }},
        {"remove", "Could not remove from the system keyring: ", [&] { return store.remove(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<void> result;
        auto took = time_of([&] { result = c.call(); });
        EXPECT_LT(took, 1000ms);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), std::string(c.prefix) + kKeyringNotAskedByQuit);
    }
    // Quitting is no proof that the keyring is missing: callers keep the call's own reason.
    bool reachable = false;
    EXPECT_LT(time_of([&] { reachable = store.reachable(); }), 1000ms);
    EXPECT_TRUE(reachable);

    // A token read cut by quitting leaves the token unknown: the load still succeeds.
    Result<AppSettings> loaded = fail("not loaded");
    EXPECT_LT(time_of([&] { loaded = AppSettings::load_from_file(settings_path); }), 1000ms);
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded->desktop_token, std::nullopt);

    credential_store::set_current(std::move(previous));
    fs::remove_all(dir);
}
