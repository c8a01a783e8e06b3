#pragma once

// Launch at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<id>.desktop.
// An entry with Hidden=true counts as switched off, as the desktops treat it.

#include "shell/services.h"

#include <filesystem>
#include <string>

namespace quillon::xdg {

class XdgAutostart final : public shell::LaunchAtLogin {
public:
    // `program` is the executable started at login, without arguments.
    XdgAutostart(std::string identifier, std::string name, std::filesystem::path program);

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    // The entry's path; fails when no configuration folder can be found.
    Result<std::filesystem::path> entry_path() const;

private:
    std::string m_identifier;
    std::string m_name;
    std::filesystem::path m_program;
};

// The Exec value that starts `program` with no arguments, quoted as desktop entries require.
std::string exec_line_for(const std::filesystem::path& program);

} // namespace quillon::xdg
