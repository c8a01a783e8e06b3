#pragma once

// A semantic version (major.minor.patch, optional pre-release and build parts), as the program
// states its own version and the updater compares releases against it.

#include "util/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::app_config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;   // without the '-'; empty when none
    std::string build; // without the '+'; empty when none

    static Result<SemanticVersion> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

// Precedence as semantic versioning orders it: build parts are ignored, a pre-release sorts
// before its release, and numeric identifiers compare as numbers.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

} // namespace quillon::app_config
