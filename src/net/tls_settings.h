#pragma once

// The TLS client settings connections to the service share: the system trust store plus an
// optional extra CA file, peer verification on, TLS 1.2 at least.
//
// Loading the system trust store costs tens of ms of CPU and about 1 MB, so one context is kept
// per CA-file setting and handed to every connection; SNI and the host-name check are set per
// connection on its own stream. A kept context is only read afterwards, which OpenSSL allows
// from any thread. A CA file whose content changed on disk (however it was replaced, whatever
// its size and time stamp) gets a new context, and the old one is freed once the connections
// still using it are gone.

#include "util/result.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace boost::asio::ssl {
class context;
}

namespace quillon::net {

Result<std::shared_ptr<boost::asio::ssl::context>>
client_tls_context(const std::optional<std::filesystem::path>& ca_file);

} // namespace quillon::net
