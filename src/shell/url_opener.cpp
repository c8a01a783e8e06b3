/*
 * Checks an address against a short scheme allow-list and hands accepted addresses to GIO's
 * default handler for their scheme, reporting a refusal or a failed launch as an error.
 */
#include "shell/url_opener.h"

#include <algorithm>
#include <cctype>
#include <gio/gio.h>

namespace quillon::shell {

bool is_openable_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "mailto")
        return !rest.empty();
    if (scheme == "http" || scheme == "https")
        return rest.size() > 2 && rest.substr(0, 2) == "//";
    return false;
}

Result<void> open_with_system(const std::string& url) {
    if (!is_openable_url(url))
        return fail("Refused to open " + url +
                    ": only http, https and mailto addresses are opened");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "Failed to open " + url;
        if (error)
            g_error_free(error);
        return fail(message);
    }
    return ok();
}

} // namespace quillon::shell
