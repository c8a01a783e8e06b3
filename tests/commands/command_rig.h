#pragma once

// Calls commands the way a page does: by name through the real dispatcher, with a JSON object
// of arguments, and reads back the one answer (JSON value or error text). Each rig has a data
// folder of its own, which the application handle reports as the application data directory.

#include "../fixtures/fake_app_handle.h"
#include "lib/command_dispatcher.h"
#include "lib/shared_app_state.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quillon::testing {

struct CommandAnswer {
    bool ok = false;
    nlohmann::json value; // the result, or the error text
    int count = 0;
    std::string text; // the value's JSON text as the shell hands it to the page
};

inline std::ostream& operator<<(std::ostream& out, const CommandAnswer& a) {
    return out << (a.ok ? "ok " : "error ") << a.value.dump();
}

class CommandRig {
public:
    CommandRig()
        : m_dir(make_dir())
        , m_app(std::make_shared<FakeAppHandle>(m_dir))
        , m_state(std::make_shared<SharedAppState>()) {
        m_state->shared_app = std::make_shared<SharedQuillonApp>();
    }
    ~CommandRig() { std::filesystem::remove_all(m_dir); }
    CommandRig(const CommandRig&) = delete;
    CommandRig& operator=(const CommandRig&) = delete;

    CommandAnswer call(const std::string& command,
                       const nlohmann::json& args = nlohmann::json::object()) {
        CommandAnswer answer;
        shell::CommandResolver resolver([&answer](bool ok, shell::ReplyValue value) {
            answer.ok = ok;
            answer.text = value.text();
            answer.value = nlohmann::json::parse(answer.text);
            ++answer.count;
        });
        CommandDispatcher dispatcher([](std::string, std::function<void()> work) { work(); });
        bool handled = dispatcher.dispatch(
            command, args,
            [this] {
                return CommandContext{m_app, m_state};
            },
            resolver);
        EXPECT_TRUE(handled) << command;
        EXPECT_EQ(answer.count, 1) << command;
        return answer;
    }

    const std::filesystem::path& dir() const { return m_dir; }
    std::filesystem::path file(const std::string& name) const { return m_dir / name; }
    FakeAppHandle& app() { return *m_app; }
    SharedQuillonApp& shared_app() { return *m_state->shared_app; }

    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out << text;
    }
    nlohmann::json read_json(const std::string& name) const {
        return nlohmann::json::parse(read(name));
    }

private:
    static std::filesystem::path make_dir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        static int counter = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("quillon-commands-test-" + std::to_string(::getpid())) /
                   (std::string(info ? info->name() : "rig") + "-" + std::to_string(++counter));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::filesystem::path m_dir;
    std::shared_ptr<FakeAppHandle> m_app;
    std::shared_ptr<SharedAppState> m_state;
};

inline CommandAnswer ok_null() {
    return {true, nullptr, 1, "null"};
}

} // namespace quillon::testing
