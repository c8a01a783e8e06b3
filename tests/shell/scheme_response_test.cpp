/*
 * Tests the part of the custom scheme that needs no display: turning an address into a key of an
 * asset table, choosing a MIME type from the key, adding hash sources to a content security
 * policy, and building the whole answer from a MapAssetSource. The tests expect
 * answer_scheme_request to combine the others. It maps the URI to a key, looks the key up, and
 * attaches the policy, extended with the source's global digests, to the page but not to the
 * script.
 */
#include "shell/scheme_response.h"

#include <gtest/gtest.h>
#include <string>

namespace quillon::shell {
namespace {

// Only the exact host localhost under the quillon scheme gives a key. An empty path or a bare
// origin maps to /index.html, and query and fragment are dropped. Percent escapes are decoded
// before the path is checked, so %2e%2e counts as a parent step just as a literal '..' does.
// Broken escapes and an escaped NUL give no key.
TEST(AssetKeyForUri, MapsAddressesOfOurOriginToTableKeys) {
    struct Case {
        const char* uri;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"quillon://localhost/index.html", "/index.html"},
        {"quillon://localhost/", "/index.html"},
        {"quillon://localhost", "/index.html"},
        {"quillon://localhost/recording.html?x=1#top", "/recording.html"},
        {"quillon://localhost/assets/window-CIAIXfaA.css", "/assets/window-CIAIXfaA.css"},
        {"quillon://localhost/assets/a%20b.png", "/assets/a b.png"},
        {"quillon://localhost.evil/index.html", std::nullopt},
        {"quillon://other/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
        {"quillon://localhost/assets/../index.html", std::nullopt},
        {"quillon://localhost/assets/%2e%2e/index.html", std::nullopt},
        {"quillon://localhost/a%zz", std::nullopt},
        {"quillon://localhost/a%2", std::nullopt},
        {"quillon://localhost/a%00b", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset_key_for_uri(c.uri), c.key) << c.uri;
}

// The type follows the key's extension; a key with no known extension, such as /LICENSE, gets
// application/octet-stream.
TEST(MimeType, FollowsTheExtension) {
    EXPECT_EQ(mime_type_for_key("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for_key("/assets/main-ITlXsfcw.js"), "text/javascript");
    EXPECT_EQ(mime_type_for_key("/assets/window.css"), "text/css");
    EXPECT_EQ(mime_type_for_key("/assets/geist-latin.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_for_key("/assets/noto.woff"), "font/woff");
    EXPECT_EQ(mime_type_for_key("/icon.png"), "image/png");
    EXPECT_EQ(mime_type_for_key("/LICENSE"), "application/octet-stream");
}

// Base policy with no script-src directive, so the digest tests show what a new script-src starts
// from.
constexpr const char* kPolicy =
    "default-src 'self' quillon: asset: https://asset.localhost; "
    "style-src 'self' 'unsafe-inline' quillon: asset: https://asset.localhost; "
    "img-src 'self' data: quillon: asset: https://asset.localhost https:";

// With no script-src present, a new directive is appended after '; '. It copies default-src's
// sources and then adds each digest in the order given.
TEST(PolicyWithDigests, StartsScriptSourcesFromTheDefaultsAndAddsTheDigests) {
    std::vector<PolicyDigest> digests = {{PolicyDigest::Kind::Script, "'sha256-AAA='"},
                                         {PolicyDigest::Kind::Script, "'sha256-BBB='"}};
    EXPECT_EQ(policy_with_digests(kPolicy, digests),
              std::string(kPolicy) +
                  "; script-src 'self' quillon: asset: https://asset.localhost 'sha256-AAA=' "
                  "'sha256-BBB='");
}

TEST(PolicyWithDigests, NeverSwitchesOffUnsafeInlineStyles) {
    // A hash next to 'unsafe-inline' would make the browser ignore 'unsafe-inline'.
    std::vector<PolicyDigest> digests = {{PolicyDigest::Kind::Style, "'sha256-CCC='"}};
    // A style digest is dropped entirely, so the policy comes back unchanged instead of gaining a
    // style-src hash.
    EXPECT_EQ(policy_with_digests(kPolicy, digests), kPolicy);
}

// An existing script-src gets the digest at its end and the other directives keep their place; an
// empty digest list returns the text as it was.
TEST(PolicyWithDigests, AddsToAnExistingDirective) {
    std::vector<PolicyDigest> digests = {{PolicyDigest::Kind::Script, "'sha256-AAA='"}};
    EXPECT_EQ(policy_with_digests("script-src 'self'; img-src data:", digests),
              "script-src 'self' 'sha256-AAA='; img-src data:");
    EXPECT_EQ(policy_with_digests(kPolicy, {}), kPolicy);
}

// Fixture with one page, one script and one script digest registered for every page the source
// serves.
class SchemeRequest : public ::testing::Test {
protected:
    void SetUp() override {
        assets.add("/index.html", "<!doctype html><p>main</p>");
        assets.add("/assets/app.js", "console.log(1)");
        assets.add_global_digest({PolicyDigest::Kind::Script, "'sha256-AAA='"});
    }
    MapAssetSource assets;
};

TEST_F(SchemeRequest, ServesPagesWithThePolicyAndOtherFilesWithout) {
    auto page = answer_scheme_request(assets, kPolicy, "quillon://localhost/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.mime_type, "text/html");
    EXPECT_EQ(std::string(page.body.begin(), page.body.end()), "<!doctype html><p>main</p>");
    EXPECT_NE(page.content_security_policy.find("'sha256-AAA='"), std::string::npos);

    auto script = answer_scheme_request(assets, kPolicy, "quillon://localhost/assets/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.mime_type, "text/javascript");
    EXPECT_TRUE(script.content_security_policy.empty());
}

// A lookup is exact, so index.htm does not find index.html, and a foreign host yields no key at
// all; both end as 404 with reason Not Found.
TEST_F(SchemeRequest, AnswersNotFoundForAMissingKeyOrAForeignAddress) {
    for (const char* uri : {"quillon://localhost/missing.html", "quillon://localhost/index.htm",
                            "quillon://elsewhere/index.html"}) {
        auto answer = answer_scheme_request(assets, kPolicy, uri);
        EXPECT_EQ(answer.status, 404) << uri;
        EXPECT_EQ(answer.reason, "Not Found");
    }
}

} // namespace
} // namespace quillon::shell
