/*
 * Manages the XDG autostart desktop entry of one program. entry_path locates the file under the
 * user's configuration folder. enable writes a fresh entry through GLib's key-file API into a
 * temporary file and renames it into place. is_enabled reads the entry back and honours Hidden,
 * and disable deletes it. Each public call resolves the path from the environment again, so
 * changing XDG_CONFIG_HOME or HOME between calls changes which file they touch.
 */
#include "platform/linux/xdg/autostart.h"

#include <cstdlib>
#include <fstream>
#include <glib.h>
#include <memory>
#include <unistd.h>

namespace quillon::xdg {
namespace {

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Takes ownership of the GError and frees it, so the caller must not use it afterwards. A null
// error yields "unknown error".
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

std::string exec_line_for(const std::filesystem::path& program) {
    // Inside double quotes the characters ", `, $ and \ are escaped with a backslash, and a
    // literal % is written %% since % starts a field code.
    std::string quoted = "\"";
    // For example, /opt/My App/run%1 gives "/opt/My App/run%%1" with the quotes. Spaces need no
    // escape inside the quotes.
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

XdgAutostart::XdgAutostart(std::string identifier, std::string name, std::filesystem::path program)
    : m_identifier(std::move(identifier))
    , m_name(std::move(name))
    , m_program(std::move(program)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
    std::filesystem::path config;
    // An empty or relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (const char* value = std::getenv("XDG_CONFIG_HOME");
        value && *value && std::filesystem::path(value).is_absolute())
        config = value;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::filesystem::path(home) / ".config";
    else
        return fail("Cannot find the user's configuration folder for launch at login");
    // For example, identifier myapp with HOME=/home/u gives
    // /home/u/.config/autostart/myapp.desktop.
    return config / "autostart" / (m_identifier + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() {
    auto path = QTRY(entry_path());
    std::error_code ec;
    // A missing file counts as off. An error while checking also counts as off, because exists
    // returns false then.
    if (!std::filesystem::exists(path, ec))
        return false;
    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error))
        return fail("Failed to read " + path.string() + ": " + take_error(error));
    // The error pointer is still null after the successful load, so it now collects only this
    // lookup's failure. A missing Hidden key and a Hidden value that is not a boolean both set it,
    // and both count as on.
    gboolean hidden = g_key_file_get_boolean(file.get(), "Desktop Entry", "Hidden", &error);
    if (error) {
        g_error_free(error); // no Hidden key: the entry is on
        return true;
    }
    return !hidden;
}

Result<void> XdgAutostart::enable() {
    auto path = QTRY(entry_path());
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return fail("Failed to create " + path.parent_path().string() + ": " + ec.message());

    KeyFile file(g_key_file_new());
    const char* group = "Desktop Entry";
    g_key_file_set_string(file.get(), group, "Type", "Application");
    g_key_file_set_string(file.get(), group, "Version", "1.0");
    g_key_file_set_string(file.get(), group, "Name", m_name.c_str());
    g_key_file_set_string(file.get(), group, "Exec", exec_line_for(m_program).c_str());
    g_key_file_set_boolean(file.get(), group, "Terminal", FALSE);
    g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    // The serialised text is allocated by GLib, so it is released with g_free; length counts its
    // bytes without the terminating nul.
    std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_to_data(file.get(), &length, nullptr),
                                                   g_free);

    // Written beside the entry and renamed over it, so an interrupted write leaves the old one.
    auto temporary = path;
    // The pid suffix keeps two processes that enable at once from writing into the same temporary
    // file.
    temporary += ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.get(), static_cast<std::streamsize>(length));
        // flush reports a failure from either the write or the flush. The stream closes at the end
        // of this block, before the rename.
        if (!out.flush())
            return fail("Failed to write " + temporary.string());
    }
    // The rename replaces any existing entry in one step.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // The temporary file is removed so that a failed rename leaves nothing beside the entry.
        std::filesystem::remove(temporary, ec);
        return fail("Failed to write " + path.string() + ": " + ec.message());
    }
    return ok();
}

Result<void> XdgAutostart::disable() {
    auto path = QTRY(entry_path());
    std::error_code ec;
    // Removing an entry that does not exist sets no error, so disabling an absent entry succeeds.
    std::filesystem::remove(path, ec);
    if (ec)
        return fail("Failed to remove " + path.string() + ": " + ec.message());
    return ok();
}

} // namespace quillon::xdg
