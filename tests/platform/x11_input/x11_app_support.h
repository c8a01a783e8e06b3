#pragma once

// Real Debian applications on the test's display, to paste into: Chromium with a fresh profile
// showing a local page, and LibreOffice Writer on its X11 plug-in.

#include "x11_test_support.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillon::testing {

// The first window whose title matches the regular expression `title`, waiting up to `wait`.
std::optional<unsigned long> find_window(const std::string& title, std::chrono::seconds wait);
std::string window_title(unsigned long window);
// Raises the window and gives it the keyboard focus, through the window manager.
bool activate_window(unsigned long window);

// A temporary directory, removed with its content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Chromium with a profile of its own. Each `open` shows tests/.../data/paste_page.html with
// the query `query` in a window of its own (the running browser opens it).
class Chromium {
public:
    Chromium() = default;
    ~Chromium();
    // The page's window, or nothing when it did not come up.
    std::optional<unsigned long> open(const std::string& id, const std::string& query);

private:
    std::vector<std::string> command(const std::string& url) const;

    TempDir m_profile;
    std::unique_ptr<BackgroundProgram> m_browser;
};

// What the page's title says it holds: the UTF-8 byte count and FNV-1a hash of the textarea's
// text, as "<bytes> <hash>"; "" while it is empty.
std::string page_digest(const std::string& text);

// LibreOffice Writer with a new document, on its X11 plug-in and a profile of its own.
class Writer {
public:
    Writer();
    ~Writer();
    std::optional<unsigned long> window() const { return m_window; }
    // The document's text, copied out with Ctrl+A, Ctrl+C.
    std::optional<std::string> text();
    // Empties the document (Ctrl+A, Delete).
    void clear();

private:
    TempDir m_profile;
    std::unique_ptr<BackgroundProgram> m_office;
    std::optional<unsigned long> m_window;
};

} // namespace quillon::testing
