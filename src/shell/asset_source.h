#pragma once

// What the shell needs of the embedded front-end: the plain bytes of a file by key ("/index.html")
// and the policy digests to add for a page. The generated asset table implements it; tests use
// MapAssetSource.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::shell {

struct PolicyDigest {
    enum class Kind { Script, Style };
    Kind kind;
    std::string source; // "'sha256-...'"
};

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The file's plain bytes; nullopt when the key is missing or its entry cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // The digests that apply to this page (global ones plus the page's own).
    virtual std::vector<PolicyDigest> digests_for(std::string_view key) const = 0;
};

// A plain in-memory table.
class MapAssetSource : public AssetSource {
public:
    void add(std::string key, std::string_view bytes) {
        m_files[std::move(key)] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    void add_global_digest(PolicyDigest digest) { m_global.push_back(std::move(digest)); }

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto found = m_files.find(key);
        if (found == m_files.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<PolicyDigest> digests_for(std::string_view) const override { return m_global; }

private:
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> m_files;
    std::vector<PolicyDigest> m_global;
};

} // namespace quillon::shell
