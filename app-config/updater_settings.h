#pragma once

// The updater's two settings: the release manifest's address and the public half of the key
// that signs releases. Both are fixed when the program is built; tests (and anyone trying a
// private release channel) may override them with QUILLON_UPDATE_ENDPOINT and
// QUILLON_UPDATE_PUBKEY. An override that is not an https:// address, or not a well-formed
// minisign public key, is ignored with a warning so that a typo cannot silently turn off the
// signature check or send the manifest request in clear.

#include "util/result.h"

#include <string>
#include <string_view>

namespace quillon::app_config {

struct UpdaterSettings {
    std::string endpoint;
    std::string pubkey; // standard base64 of the two-line minisign public-key file
};

// The values built into the program.
std::string_view built_in_update_endpoint();
std::string_view built_in_pubkey_file(); // the committed app-config/updater.pub, verbatim
std::string_view built_in_authors();
std::string_view built_in_identifier();
std::string_view built_in_version(); // the project's version, as semantic version text

// The built-in values, with valid overrides from the environment applied.
UpdaterSettings updater_settings();

// Checks that the text is the base64 form of a minisign public-key file: a comment line ending
// in the key's id in hexadecimal, then the base64 of the 42-byte record "Ed" + key id
// (little-endian) + Ed25519 public key. The built-in key is the 152-character form of a
// 114-byte file; keys made by minisign for tests may be a byte or two shorter.
Result<void> check_minisign_pubkey(std::string_view base64_form);

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

} // namespace quillon::app_config
