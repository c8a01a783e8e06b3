#include "lib/account/http_client.h"

#include "log/logging.h"
#include "util/quit_signal.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace quillon::http {
namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Exchange {
    Reply reply;
    bool headers_done = false;
    bool body_too_large = false;
    std::size_t max_body = 0;
};

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line = strip_line_end(std::string_view(data, size * count));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after a 100 Continue or a redirect): earlier headers are not ours.
        ex->reply.headers.clear();
        ex->headers_done = false;
    } else if (line.empty()) {
        ex->headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        ex->reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    if (ex->max_body && ex->reply.body.size() + size * count > ex->max_body) {
        ex->body_too_large = true;
        return 0; // makes curl end the transfer with a write error
    }
    ex->reply.body.append(data, size * count);
    return size * count;
}

// The longest the transfer loop sleeps before it looks at the quit signal again, should the
// watcher's wake-up not reach the poll.
constexpr int kQuitCheckMs = 200;

// Lets the quit watcher wake the transfer's poll from the quitting thread. The watcher may run
// while the transfer is ending, so the multi handle is reached only under the lock and only
// while the transfer still has it.
struct Waker {
    std::mutex mutex;
    CURLM* multi = nullptr;
    void wake() {
        std::lock_guard lock(mutex);
        if (multi)
            curl_multi_wakeup(multi);
    }
    void release() {
        std::lock_guard lock(mutex);
        multi = nullptr;
    }
};

enum class Outcome { Done, Quitting };

// Runs the transfer of `easy` to its end, or until the program begins to quit: a service that
// accepts and never answers must not hold the exit for the request's whole time-out.
// A failure of the multi interface itself leaves its description in `multi_error`.
Outcome transfer(CURLM* multi, CURL* easy, CURLcode& code, std::string& multi_error) {
    auto waker = std::make_shared<Waker>();
    waker->multi = multi;
    quit::Watch on_quit([waker] { waker->wake(); });
    Outcome outcome = Outcome::Done;
    curl_multi_add_handle(multi, easy);
    for (;;) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            multi_error = curl_multi_strerror(mc);
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    code = message->data.result;
            break;
        }
        if (quit::requested()) {
            outcome = Outcome::Quitting;
            break;
        }
        // The poll also ends at curl's own next deadline (the request's time-out among them).
        if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, kQuitCheckMs, nullptr);
            mc != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            multi_error = curl_multi_strerror(mc);
            break;
        }
    }
    waker->release();
    curl_multi_remove_handle(multi, easy);
    return outcome;
}

// The address without its query, for the log.
std::string_view without_query(std::string_view url) {
    return url.substr(0, url.find('?'));
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::optional<std::string> Reply::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return value;
    return std::nullopt;
}

Result<Reply> perform(const Request& request) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fail(kClientUnavailable);
    CURL* c = curl.get();

    char error_buffer[CURL_ERROR_SIZE] = {};
    Exchange ex;
    ex.max_body = request.max_body_bytes;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "GET")
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    // No cookie engine, no redirects: one request, one reply.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);

    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // curl would send a header with a line break as two lines; refuse it instead.
        if (value.find_first_of("\r\n") != std::string::npos ||
            name.find_first_of("\r\n:") != std::string::npos)
            return fail("invalid value for header " + name);
        raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
    }
    if (request.json_body) {
        raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.json_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.json_body->size()));
    }
    // curl adds "Expect: 100-continue" for larger bodies; the service need not know it.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_headers);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi)
        return fail(kClientUnavailable);
    CURLcode code = CURLE_OK;
    std::string multi_error;
    if (transfer(multi.get(), c, code, multi_error) == Outcome::Quitting) {
        logging::logger("quillon_lib::account::http_client")
            ->warn("{} {} stopped: Quillon is quitting", request.method,
                   without_query(request.url));
        return fail(kStoppedByQuit);
    }
    std::string description = !multi_error.empty() ? multi_error
                              : error_buffer[0]    ? error_buffer
                                                   : curl_easy_strerror(code);
    if (code != CURLE_OK && !ex.headers_done)
        return fail(description);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.reply.status);
    if (code != CURLE_OK) {
        ex.reply.body_error = ex.body_too_large ? "reply body is too large" : description;
    }
    return std::move(ex.reply);
}

} // namespace quillon::http
