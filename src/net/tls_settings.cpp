#include "net/tls_settings.h"

#include <boost/asio/ssl/context.hpp>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quillon::net {
namespace {

namespace ssl = boost::asio::ssl;

struct Kept {
    std::string ca_text; // the CA file's content the context was built from
    std::shared_ptr<ssl::context> context;
};

Result<std::string> read_ca_file(const std::filesystem::path& file) {
    auto failed = [&](int error) {
        return fail(fmt::format("Cannot read the CA file {}: {}", file.string(),
                                std::error_code(error, std::generic_category()).message()));
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

Result<std::shared_ptr<ssl::context>> build(const std::optional<std::filesystem::path>& ca_file) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
    boost::system::error_code ec;
    // The extra CA file first: a broken one then fails before the costly load of the system
    // store, so a retry loop against a misconfigured file costs next to nothing.
    if (ca_file) {
        tls->load_verify_file(ca_file->string(), ec);
        if (ec)
            return fail(
                fmt::format("Cannot read the CA file {}: {}", ca_file->string(), ec.message()));
    }
    tls->set_default_verify_paths(ec);
    tls->set_verify_mode(ssl::verify_peer);
    return tls;
}

} // namespace

Result<std::shared_ptr<ssl::context>>
client_tls_context(const std::optional<std::filesystem::path>& ca_file) {
    // Read on every call: a CA file is a few KB, and only its content tells a file rewritten
    // in place within one time-stamp tick from the one the context was built from.
    std::string ca_text;
    if (ca_file) {
        auto read = read_ca_file(*ca_file);
        if (!read)
            return read.error();
        ca_text = std::move(read).value();
    }
    const std::string key = ca_file ? ca_file->string() : std::string();

    static std::mutex mutex;
    // Never freed: a static destructor would free the contexts after OpenSSL's exit handler.
    static auto& kept = *new std::map<std::string, Kept>();
    std::lock_guard lock(mutex);
    if (auto found = kept.find(key); found != kept.end() && found->second.ca_text == ca_text)
        return found->second.context;
    auto built = build(ca_file);
    if (!built)
        return built.error();
    // Replaces the context built from the file's old content: connections still using it keep
    // it alive until they end.
    kept[key] = Kept{std::move(ca_text), *built};
    return built;
}

} // namespace quillon::net
