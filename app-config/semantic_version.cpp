/*
 * Parses, prints and orders semantic versions. `parse` takes the build part after the first '+',
 * then the pre-release after the first '-' of what remains, and requires exactly three numeric
 * core parts; the helpers validate dot-separated identifiers and numbers. `compare_precedence`
 * ignores the build part and compares the core first, then the pre-release identifiers field by
 * field.
 */
#include "app-config/semantic_version.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>
#include <vector>

namespace quillon::app_config {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::uint64_t> number(std::string_view part, std::string_view whole) {
    std::uint64_t value = 0;
    // This rejects empty parts, non-digits and leading zeros such as "01"; "0" on its own passes.
    if (!all_digits(part) || (part.size() > 1 && part[0] == '0'))
        return fail("invalid version: " + std::string(whole));
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars reports an error for a value above 2^64-1, e.g. "18446744073709551616", and that
    // value fails here.
    if (ec != std::errc() || end != part.data() + part.size())
        return fail("invalid version: " + std::string(whole));
    return value;
}

// Empty pieces are kept: "1..2" gives "1", "", "2", and "" gives one empty piece, so callers see
// empty identifiers. substr with npos takes the rest of the text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
    for (auto id : split(s, '.')) {
        if (id.empty())
            return false;
        for (char c : id)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-'))
                return false;
        // The leading-zero rule applies only when asked for, i.e. to numeric pre-release
        // identifiers; a build identifier such as "001" is allowed.
        if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0')
            return false;
    }
    return true;
}

} // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    // '+' is split off first, so in "1.0.0+build-5" the "-5" stays in the build part and is not
    // taken as a pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        if (!valid_identifiers(v.build, false))
            return fail("invalid version: " + std::string(text));
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        if (!valid_identifiers(v.pre, true))
            return fail("invalid version: " + std::string(text));
    }
    const auto parts = split(core, '.');
    if (parts.size() != 3)
        return fail("invalid version: " + std::string(text));
    v.major = QTRY(number(parts[0], text));
    v.minor = QTRY(number(parts[1], text));
    v.patch = QTRY(number(parts[2], text));
    return v;
}

std::string SemanticVersion::to_string() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        s += "-" + pre;
    if (!build.empty())
        s += "+" + build;
    return s;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0)
        return c;
    if (a.pre.empty() || b.pre.empty())
        return a.pre.empty() <=> b.pre.empty(); // the release sorts after its pre-releases
    const auto ia = split(a.pre, '.');
    const auto ib = split(b.pre, '.');
    for (std::size_t i = 0; i < std::min(ia.size(), ib.size()); ++i) {
        const bool na = all_digits(ia[i]), nb = all_digits(ib[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (na && nb)
            c = ia[i].size() != ib[i].size() ? ia[i].size() <=> ib[i].size() : ia[i] <=> ib[i];
        else if (na != nb)
            c = na ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = ia[i] <=> ib[i];
        if (c != 0)
            return c;
    }
    // "rc.1" against "rc.1.1": all shared fields are equal, so the one with fewer fields sorts
    // first.
    return ia.size() <=> ib.size();
}

} // namespace quillon::app_config
