/*
 * Starts real applications on the test display and finds them, mostly by running xdotool and
 * polling against deadlines. Chromium and Writer each start a BackgroundProgram on a TempDir
 * profile. The profile member is declared first, so it is destroyed last, after the program
 * object. Writer reads its document back by copying it and waiting for the clipboard to change,
 * and page_digest computes the text that the test page shows in its title.
 */
#include "x11_app_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace quillon::testing {

using Clock = std::chrono::steady_clock;

std::optional<unsigned long> find_window(const std::string& title, std::chrono::seconds wait) {
    const auto deadline = Clock::now() + wait;
    do {
        auto found = run({"xdotool", "search", "--onlyvisible", "--name", title});
        if (found.exit_code == 0 && !found.output.empty())
            return std::stoul(found.output);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

std::string window_title(unsigned long window) {
    auto name = run({"xdotool", "getwindowname", std::to_string(window)});
    while (!name.output.empty() && name.output.back() == '\n')
        name.output.pop_back();
    return name.output;
}

bool activate_window(unsigned long window) {
    return run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).exit_code == 0;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-app.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; if it fails, m_path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

Chromium::~Chromium() = default;

std::vector<std::string> Chromium::command(const std::string& url) const {
    // As root, Chromium refuses to start with its sandbox.
    return {"chromium",
            geteuid() == 0 ? "--no-sandbox" : "--enable-sandbox",
            "--user-data-dir=" + m_profile.path().string(),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-gpu",
            "--password-store=basic",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--app=" + url};
}

std::optional<unsigned long> Chromium::open(const std::string& id, const std::string& query) {
    const std::string url = "file://" QUILLON_TEST_DATA_DIR "/paste_page.html?id=" + id +
                            (query.empty() ? "" : "&" + query);
    // Only the first open starts the browser kept as m_browser; later calls reuse its profile.
    if (!m_browser) {
        m_browser = std::make_unique<BackgroundProgram>(command(url));
    } else {
        // The running browser takes the address and opens the window; this one ends at once.
        run(command(url));
    }
    // The anchors keep id 1 from matching the window "paste page 12".
    return find_window("^paste page " + id + "$", std::chrono::seconds(30));
}

std::string page_digest(const std::string& text) {
    if (text.empty())
        return "";
    // A 32-bit FNV-1a, XOR then multiply for each byte, wrapping in uint32_t; %08x keeps leading
    // zeros, so a 2-byte text gives "2 " followed by exactly eight hex digits.
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return std::to_string(text.size()) + " " + hex;
}

Writer::Writer() {
    // The X11 plug-in: the one that reads the clipboard through a second X connection.
    setenv("SAL_USE_VCLPLUGIN", "gen", 1);
    m_office = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"soffice", "--writer", "--norestore", "--nologo", "--nolockcheck",
                                 "-env:UserInstallation=file://" + m_profile.path().string()});
    unsetenv("SAL_USE_VCLPLUGIN");
    m_window = find_window("LibreOffice Writer$", std::chrono::seconds(60));
}

Writer::~Writer() = default;

std::optional<std::string> Writer::text() {
    if (!m_window || !activate_window(*m_window))
        return std::nullopt;
    // Only a change of the clipboard counts as the copy having arrived; if the document equals the
    // earlier clipboard text, nothing changes and the call gives nullopt after five seconds.
    const auto before = xclip_read();
    // --clearmodifiers releases any held modifiers so that the keys arrive as plain Ctrl
    // combinations.
    run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        auto now = xclip_read();
        if (now && now != before) {
            // A paragraph copied whole ends with a line break.
            while (!now->empty() && (now->back() == '\n' || now->back() == '\r'))
                now->pop_back();
            return now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void Writer::clear() {
    if (m_window && activate_window(*m_window))
        run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "Delete"});
}

} // namespace quillon::testing
