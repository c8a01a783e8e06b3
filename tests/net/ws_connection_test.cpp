/*
 * Runs WsConnection against the local SpeechService fixture, whose certificate is checked against
 * a test CA. The tests cover a normal exchange, refused certificates, connection errors, CA files
 * replaced on disk, pings and a close from the server, and reads that end without a message. Each
 * test drives the coroutine talk through Runtime::block_on, and talk gives back either the
 * connection error or the messages it read. The CA-file tests rely on connections reusing TLS
 * settings per CA file, rebuilt once the file's content changes, even when its size and time stamp
 * do not.
 */
#include "fixtures/speech_service/speech_service.h"
#include "fixtures/test_ca.h"
#include "net/runtime.h"
#include "net/ws_connection.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <unistd.h>

using namespace quillon;
using namespace std::chrono_literals;
using net::WsConnection;
using net::WsMessage;
using quillon::testing::SpeechService;

namespace {

// connected stays ok() unless connect fails, and in that case messages stays empty.
struct Exchange {
    Result<void> connected = ok();
    std::vector<WsMessage> messages;
};

// Connects, sends the given texts and reads `reads` messages (each within `wait`).
net::Task<Exchange> talk(net::ServiceConfig config, std::vector<std::string> texts, int reads,
                         std::chrono::milliseconds wait = 5s) {
    Exchange out;
    auto conn = co_await WsConnection::connect(config);
    // When connecting fails, nothing is sent or read, so `reads` only counts on success.
    if (!conn) {
        out.connected = conn.error();
        co_return out;
    }
    for (auto& t : texts)
        EXPECT_TRUE(co_await (*conn)->send_text(t));
    // Each read gets a deadline taken when it starts, so three reads with the default 5s can take
    // up to 15s in all.
    for (int i = 0; i < reads; ++i)
        out.messages.push_back(co_await (*conn)->read(std::chrono::steady_clock::now() + wait));
    co_return out;
}

} // namespace

TEST(WsConnection, TalksToTheServiceOverVerifiedTls) {
    net::Runtime rt(2, 1);
    SpeechService service;
    service.start();
    auto result = rt.block_on(talk(service.config(), {R"({"type":"start"})"}, 1));
    ASSERT_TRUE(result.connected) << result.connected.message();
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].kind, WsMessage::Kind::Text);
    EXPECT_EQ(result.messages[0].text(), R"({"type":"ready"})");
    EXPECT_EQ(service.texts(), std::vector<std::string>{R"({"type":"start"})"});
}

TEST(WsConnection, RefusesCertificatesItCannotVerify) {
    net::Runtime rt(2, 1);
    struct Case {
        const char* name;
        SpeechService::Certificate certificate;
        bool with_test_ca;
    };
    // The first case fails because no trusted CA issued the certificate, and the other two fail
    // even though the test CA is trusted.
    const Case cases[] = {
        {"test CA not trusted", SpeechService::Certificate::Trusted, false},
        {"self-signed", SpeechService::Certificate::SelfSigned, true},
        {"issued for another host", SpeechService::Certificate::WrongName, true},
    };
    for (const auto& c : cases) {
        SpeechService service;
        SpeechService::Options options;
        options.certificate = c.certificate;
        service.start(options);
        auto config = service.config();
        if (!c.with_test_ca)
            config.ca_file.reset();
        auto result = rt.block_on(talk(config, {}, 0));
        ASSERT_FALSE(result.connected) << c.name;
        EXPECT_NE(result.connected.message().find("certificate verify failed"), std::string::npos)
            << c.name << ": " << result.connected.message();
        // The service records no connection for any refused certificate.
        EXPECT_EQ(service.connections(), 0) << c.name;
    }
}

TEST(WsConnection, ExplainsWhyItCannotConnect) {
    net::Runtime rt(2, 1);
    SpeechService service;
    service.start();
    auto config = service.config();
    // The port stays in config, so the next attempt meets a closed port.
    service.stop(); // nothing listens on the port any more

    auto refused = rt.block_on(talk(config, {}, 0));
    ASSERT_FALSE(refused.connected);
    EXPECT_EQ(refused.connected.message(), "Connection refused");

    // A CA file that cannot be read fails before any connection, with the path and then the reason
    // in the message.
    config.ca_file = "/nonexistent/ca.pem";
    auto no_ca = rt.block_on(talk(config, {}, 0));
    ASSERT_FALSE(no_ca.connected);
    EXPECT_EQ(no_ca.connected.message().rfind("Cannot read the CA file /nonexistent/ca.pem: ", 0),
              0u)
        << no_ca.connected.message();
}

// Connections share TLS settings built once per CA file; a file replaced on disk must count.
TEST(WsConnection, ReadsACaFileReplacedOnDiskAgain) {
    net::Runtime rt(2, 1);
    SpeechService service;
    service.start();
    auto config = service.config();
    ASSERT_TRUE(config.ca_file);
    auto dir =
        std::filesystem::temp_directory_path() / ("quillon-ca-swap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto ca_file = dir / "ca.pem";
    std::filesystem::copy_file(*config.ca_file, ca_file,
                               std::filesystem::copy_options::overwrite_existing);
    config.ca_file = ca_file;

    // The copied file holds the same test CA, so this first connection succeeds and builds the
    // settings for this path.
    auto trusted = rt.block_on(talk(config, {}, 0));
    EXPECT_TRUE(trusted.connected) << trusted.connected.message();

    auto other = quillon::testing::TestCa::create(dir / "other");
    const auto written = std::filesystem::last_write_time(ca_file);
    std::filesystem::copy_file(other.certificate(), ca_file,
                               std::filesystem::copy_options::overwrite_existing);
    // A later time stamp than the first file's, however coarse the file system's clock.
    std::filesystem::last_write_time(ca_file, written + std::chrono::seconds(2));
    auto replaced = rt.block_on(talk(config, {}, 0));
    // The file now holds only the other CA, so the rebuilt settings no longer trust the service's
    // certificate.
    ASSERT_FALSE(replaced.connected);
    // Both CAs carry the same name, so OpenSSL may report a failed signature check instead.
    EXPECT_EQ(replaced.connected.message().rfind("TLS handshake with ", 0), 0u)
        << replaced.connected.message();
    std::filesystem::remove_all(dir);
}

// A file replaced within one time-stamp tick by one of the same size (an editor's save, a
// configuration tool rewriting it) reads as unchanged by its size and time alone.
TEST(WsConnection, ReadsACaFileReplacedWithTheSameSizeAndTime) {
    net::Runtime rt(2, 1);
    SpeechService service;
    service.start();
    auto config = service.config();
    ASSERT_TRUE(config.ca_file);
    const auto dir = quillon::testing::make_temp_dir("quillon-ca-same");
    const auto other = quillon::testing::TestCa::create(dir / "other");
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Text after a PEM block is ignored: both files padded to one size.
    std::string trusted = read(*config.ca_file), untrusted = read(other.certificate());
    // The shorter text is padded with newlines up to the longer one, so a 1190-byte and a
    // 1200-byte file both become 1200 bytes.
    const auto size = std::max(trusted.size(), untrusted.size());
    trusted.resize(size, '\n');
    untrusted.resize(size, '\n');

    struct Case {
        const char* name;
        bool renamed; // a new file moved over the old one, or the old one rewritten in place
    };
    // Rewritten in place keeps the same file and changes its content, while renamed over writes
    // next.pem and moves it onto the path.
    for (const Case c : {Case{"rewritten in place", false}, Case{"renamed over", true}}) {
        const auto ca_file = dir / (std::string(c.renamed ? "renamed" : "rewritten") + ".pem");
        auto write = [&](const std::string& text) {
            // Each rewrite puts back the time stamp the file had before, so after the first write
            // the size and time alone never show a change.
            const auto written = std::filesystem::exists(ca_file)
                                     ? std::optional(std::filesystem::last_write_time(ca_file))
                                     : std::nullopt;
            const auto target = c.renamed ? dir / "next.pem" : ca_file;
            std::ofstream(target, std::ios::binary | std::ios::trunc) << text;
            if (c.renamed)
                std::filesystem::rename(target, ca_file);
            if (written)
                std::filesystem::last_write_time(ca_file, *written);
        };
        config.ca_file = ca_file;
        write(trusted);
        auto first = rt.block_on(talk(config, {}, 0));
        EXPECT_TRUE(first.connected) << c.name << ": " << first.connected.message();

        // Only the content differs from the first write, so this connection must fail for the new
        // content to have been read.
        write(untrusted);
        auto replaced = rt.block_on(talk(config, {}, 0));
        EXPECT_FALSE(replaced.connected) << c.name << ": the old CA is still trusted";
        if (!replaced.connected) {
            EXPECT_EQ(replaced.connected.message().rfind("TLS handshake with ", 0), 0u)
                << c.name << ": " << replaced.connected.message();
        }

        // Going back to the trusted content must work too, not only the first change.
        write(trusted);
        auto back = rt.block_on(talk(config, {}, 0));
        EXPECT_TRUE(back.connected) << c.name << ": " << back.connected.message();
    }
    std::filesystem::remove_all(dir);
}

TEST(WsConnection, AnswersPingsAndNeverSendsAClose) {
    net::Runtime rt(2, 1);
    SpeechService service;
    SpeechService::Options options;
    // With this behaviour the service answers start with two pings and then a Close frame, as the
    // three reads below show.
    options.behaviour.ready = {SpeechService::Reply::CloseFrame, 100ms, 2, ""};
    service.start(options);
    auto result = rt.block_on(talk(service.config(), {R"({"type":"start"})"}, 3));
    ASSERT_TRUE(result.connected);
    ASSERT_EQ(result.messages.size(), 3u);
    EXPECT_EQ(result.messages[0].kind, WsMessage::Kind::Ping);
    EXPECT_EQ(result.messages[1].kind, WsMessage::Kind::Ping);
    EXPECT_EQ(result.messages[2].kind, WsMessage::Kind::Close);
    EXPECT_EQ(net::ws::describe_frame(result.messages[2].frame),
              "Close(code 1000, reason \"bye\")");

    // wait_until keeps checking the frames the service has received until exactly two pongs are
    // among them.
    EXPECT_TRUE(service.wait_until([](auto& frames) {
        return std::count_if(frames.begin(), frames.end(), [](auto& f) {
                   return f.kind == SpeechService::Frame::Kind::Pong;
               }) == 2;
    }));
    // Once the client is gone the service has seen everything it will ever get.
    EXPECT_TRUE(service.wait_for_open_connections(0));
    // The client answered the service's close by dropping the connection, never with a Close frame
    // of its own.
    for (const auto& f : service.frames())
        EXPECT_NE(f.kind, SpeechService::Frame::Kind::Close);
}

TEST(WsConnection, ReadsEndAtTheirDeadlineOrWhenTheServerGoes) {
    net::Runtime rt(2, 1);
    SpeechService service;
    SpeechService::Options options;
    options.behaviour.ready.reply = SpeechService::Reply::Never;
    service.start(options);
    // The 100ms wait makes the single read time out, since the service never answers.
    auto quiet = rt.block_on(talk(service.config(), {R"({"type":"start"})"}, 1, 100ms));
    ASSERT_EQ(quiet.messages.size(), 1u);
    EXPECT_EQ(quiet.messages[0].kind, WsMessage::Kind::TimedOut);
    EXPECT_EQ(quiet.messages[0].error, "deadline has elapsed");

    auto ready = SpeechService::Behaviour{};
    // Drop makes the service end the next connection, and the read reports Ended instead of timing
    // out.
    ready.ready.reply = SpeechService::Reply::Drop;
    service.set_behaviour(ready);
    auto dropped = rt.block_on(talk(service.config(), {R"({"type":"start"})"}, 1));
    ASSERT_EQ(dropped.messages.size(), 1u);
    EXPECT_EQ(dropped.messages[0].kind, WsMessage::Kind::Ended);
}
