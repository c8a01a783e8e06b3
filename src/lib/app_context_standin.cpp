// The application context until the built-in configuration is part of the build: the main
// window, the policy and the names as the configuration defines them, the generated asset
// table, and the window icon made from app-config/icons.

#include "assets/asset_table.h"
#include "lib/app_context.h"

namespace quillon {

extern const unsigned char default_window_icon[];
extern const std::size_t default_window_icon_size;

namespace {

class EmbeddedAssets final : public shell::AssetSource {
public:
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        return assets::embedded_assets().get(key);
    }
    std::vector<shell::PolicyDigest> digests_for(std::string_view key) const override {
        std::vector<shell::PolicyDigest> out;
        for (const auto& d : assets::embedded_assets().digests_for(key))
            out.push_back({d.kind == assets::DigestKind::Script ? shell::PolicyDigest::Kind::Script
                                                                : shell::PolicyDigest::Kind::Style,
                           std::string(d.source)});
        return out;
    }
};

} // namespace

shell::ShellConfig build_app_context() {
    shell::ShellConfig config;
    config.product_name = "Quillon";
    config.version = "0.2.9";
    config.identifier = "app.quillon.desktop";

    shell::WindowOptions main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Quillon";
    main.width = 880;
    main.height = 640;
    main.min_width = 880;
    main.min_height = 640;
    main.centered = true;
    main.decorations = false;
    config.windows.push_back(main);

    config.content_security_policy =
        "default-src 'self' quillon: asset: https://asset.localhost; "
        "style-src 'self' 'unsafe-inline' quillon: asset: https://asset.localhost; "
        "img-src 'self' data: quillon: asset: https://asset.localhost https:";
    config.assets = std::make_shared<EmbeddedAssets>();
    config.default_icon_rgba.assign(default_window_icon,
                                    default_window_icon + default_window_icon_size);
    return config;
}

} // namespace quillon
