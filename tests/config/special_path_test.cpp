// Something other than a regular file at a record's path (a FIFO, a socket, a device): every
// read is refused at once, the record counts as unreadable, and nothing ever replaces, copies or
// reads it.

#include "config/fake_credential_store.h"
#include "config/history.h"
#include "config/record_file.h"
#include "config/settings.h"
#include "config/test_support.h"
#include "config/usage.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testing;

namespace {

// One kind of non-regular file: the name the messages use, a maker that creates it at a path, and
// a check that it is still there.
struct Special {
    const char* kind; // as the messages name it
    std::function<void(const fs::path&)> make;
    bool (*is)(const fs::path&);
};

void make_fifo(const fs::path& p) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

void make_socket(const fs::path& p) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed-size array, so a path too long for it fails the test instead of being
    // cut short.
    ASSERT_LT(p.string().size(), sizeof address.sun_path) << p;
    std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << p;
    ::close(fd); // the socket file stays
}

// A device reached through a link: the record follows links, as it does to a regular file.
void make_device_link(const fs::path& p) {
    fs::create_symlink("/dev/null", p);
}

bool is_fifo(const fs::path& p) {
    return fs::is_fifo(p);
}
bool is_socket(const fs::path& p) {
    return fs::is_socket(p);
}
bool is_device_link(const fs::path& p) {
    // symlink_status looks at the link itself, since plain status would follow it to the device.
    return fs::is_symlink(fs::symlink_status(p)) && fs::read_symlink(p) == "/dev/null";
}

// Every test below runs each of these three kinds in turn.
const Special kSpecials[] = {
    {"a FIFO (named pipe)", make_fifo, is_fifo},
    {"a socket", make_socket, is_socket},
    {"a device", make_device_link, is_device_link},
};

// Runs `work`, which must come back at once. A FIFO whose reader blocks is given a writer, so
// that a faulty reader fails this test instead of hanging it.
template <typename T>
T at_once(const fs::path& p, std::function<T()> work) {
    // The work runs on its own thread, so a blocking open can be timed out after three seconds.
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << p;
        // For a FIFO, opening its write end lets a reader blocked in open go on.
        int writer = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // get waits for the work even after a failure, so its result is still returned and the thread
    // ends.
    return running.get();
}

class SpecialPath : public ::testing::Test {
protected:
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed{store};
    fs::path dir = fresh_dir();

    // Only the special file itself is in the folder: no temporary file, no bad copy.
    void expect_untouched(const Special& s, const fs::path& p) {
        EXPECT_TRUE(s.is(p)) << s.kind << " at " << p << " was replaced";
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path(), p) << s.kind << ": left " << e.path();
    }
};

} // namespace

TEST_F(SpecialPath, ReadIsRefusedAtOnceNamingThePathAndWhatIsThere) {
    for (const auto& s : kSpecials) {
        // The file name is built from the kind's text, so each kind gets its own path.
        fs::path p = dir / (std::string("read-") + s.kind);
        s.make(p);
        auto read =
            at_once<Result<std::optional<std::string>>>(p, [&] { return records::read_text(p); });
        ASSERT_FALSE(read) << s.kind;
        EXPECT_EQ(read.message(),
                  "Could not read " + p.string() + ": it is " + s.kind + ", not a regular file");
        EXPECT_TRUE(s.is(p));
    }
}

TEST_F(SpecialPath, ReplaceIsRefusedAndLeavesItAsItIs) {
    // Replace is refused whether the file counts as sound or unsound, so neither route leaves a
    // temporary file or a bad copy.
    for (auto state : {records::FileState::Sound, records::FileState::Unsound}) {
        for (const auto& s : kSpecials) {
            // The folder is emptied each round, so expect_untouched sees only this kind's file.
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::path p = dir / "history.json";
            s.make(p);
            auto replaced = records::replace(p, "{}", state);
            ASSERT_FALSE(replaced) << s.kind;
            EXPECT_EQ(replaced.message(), "Could not write " + p.string() + ": it is " + s.kind +
                                              ", not a regular file, so it is left as it is");
            expect_untouched(s, p);
        }
    }
}

TEST_F(SpecialPath, SettingsAreUnreadableAndEverySaveFails) {
    store->set_secret("tok");
    for (const auto& s : kSpecials) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path p = dir / "settings.json";
        s.make(p);
        auto loaded =
            at_once<Result<AppSettings>>(p, [&] { return AppSettings::load_from_file(p); });
        ASSERT_FALSE(loaded) << s.kind;
        // The load fails, and its message names the path.
        EXPECT_NE(loaded.message().find(p.string()), std::string::npos) << loaded.message();

        const std::string refused = "Could not write " + p.string() + ": it is " + s.kind +
                                    ", not a regular file, so it is left as it is";
        auto changed = at_once<Result<void>>(
            p, [&] { return settings::update(p, [](AppSettings& a) { a.post_process = true; }); });
        ASSERT_FALSE(changed) << s.kind;
        EXPECT_EQ(changed.message(), refused);
        // A sign-out that cannot be written leaves the stored token too.
        auto signed_out = at_once<Result<void>>(p, [&] {
            // A sign-out fails the same way; the check after the save shows the stored tok is
            // still there.
            return settings::update(p, [](AppSettings& a) { a.desktop_token.reset(); });
        });
        EXPECT_EQ(signed_out.message(), refused);
        auto saved =
            at_once<Result<void>>(p, [&] { return AppSettings::defaults().save_to_file(p); });
        EXPECT_EQ(saved.message(), refused);
        // None of the three refused writes reached the store: the token set before the loop is
        // unchanged.
        EXPECT_EQ(store->secret(), "tok") << s.kind;
        expect_untouched(s, p);
    }
}

TEST_F(SpecialPath, HistoryAndUsageCountAsEmptyAndAreNeverWritten) {
    using namespace std::chrono;
    // A fixed time point, so every history and usage call sees the same now.
    const auto now = system_clock::time_point(seconds(1734000000));
    for (const auto& s : kSpecials) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path h = dir / "history.json";
        s.make(h);
        // The history load counts as empty instead of failing.
        EXPECT_TRUE(at_once<HistoryFile>(h, [&] { return HistoryFile::load(h); }).entries.empty())
            << s.kind;
        // All four history writes run inside one at_once, so none may block; their results are not
        // checked here, only that the file stays as it is.
        at_once<bool>(h, [&] {
            history::append(h, "text", 1, now);
            history::delete_entry(h, 1);
            history::prune(h, 1, now);
            HistoryFile{{{1, "x", 1, 1}}}.save(h);
            return true;
        });
        expect_untouched(s, h);

        // The history file is removed so that the folder holds only the usage file for the second
        // expect_untouched.
        fs::remove(h);
        fs::path u = dir / "usage.json";
        s.make(u);
        EXPECT_EQ(at_once<UsageStats>(u, [&] { return UsageStats::load_from_file(u); }),
                  UsageStats{})
            << s.kind;
        at_once<bool>(u, [&] {
            usage::record_to_file(u, 5, 2, now);
            return true;
        });
        expect_untouched(s, u);
    }
}
