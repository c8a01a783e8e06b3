#pragma once

// The browser's part of a sign-in, played by the test: it follows the sign-in address's
// redirect to the local callback with curl, as a browser would after the service's page.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::testing {

struct BrowserVisit {
    bool answered = false; // false: the connection failed or closed without a reply
    long status = 0;
    std::string headers;
    std::string body;
};

// The callback port named in a sign-in address.
inline std::uint16_t redirect_port(const std::string& sign_in_address) {
    const std::string marker = "localhost%3A";
    auto at = sign_in_address.find(marker);
    return static_cast<std::uint16_t>(std::stoi(sign_in_address.substr(at + marker.size())));
}

// How the browser loads a page: by default straight to a plain-HTTP callback, as after the
// service's page; with a CA and redirects followed, through the service's own page first.
struct VisitOptions {
    std::string ca_file; // empty: the system's trust store
    bool follow_redirects = false;
    long timeout_seconds = 20;
};

inline BrowserVisit visit(const std::string& url, const VisitOptions& options = {}) {
    BrowserVisit out;
    CURL* c = curl_easy_init();
    auto append = +[](char* d, size_t s, size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
    };
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (!options.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    if (options.follow_redirects)
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);
    out.answered = curl_easy_perform(c) == CURLE_OK;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_cleanup(c);
    return out;
}

// A plain TCP connection to the callback port; -1 when refused.
inline int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace quillon::testing
