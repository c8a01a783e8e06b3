/*
 * Tests the settings record: loading and saving settings.json with byte layouts checked against
 * fixtures, the load errors for malformed files, and how the sign-in token moves between the file
 * and an installed fake credential store. Each fixture gets a fresh FakeCredentialStore and a
 * fresh folder, so the saves and loads in one test see only that store. settings::update is
 * exercised as a read, change and write step: over unreadable or missing files it starts from
 * defaults and keeps a bad copy, it must not lose concurrent changes, and it touches the stored
 * token only when the change decides it.
 */
#include "config/fake_credential_store.h"
#include "config/settings.h"
#include "config/test_support.h"
#include "fixtures/fake_app_handle.h"
#include "log/logging.h"

#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testing;

namespace {

// Every test gets its own fake keyring and an empty folder; path is the settings file inside that
// folder, not yet created.
class SettingsRecord : public ::testing::Test {
protected:
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    // Members are built in declaration order, so store already exists when this is made from it.
    FakeCredentialStore::Installed installed{store};
    fs::path dir = fresh_dir();
    fs::path path = dir / "settings.json";
};

// Every field differs from its default, and the words hold non-ASCII letters, quotes, a backslash,
// a slash, a tab and control bytes, so the fixture pins how each of them is escaped.
AppSettings full_settings() {
    AppSettings s;
    s.hotkey = "Ctrl+Alt+KeyD";
    s.prompt_words = {"Grüße", "中文", "say \"hi\" \\ a/b",
                      std::string("tab\there\x1f"
                                  "end\x01\x7f")};
    s.audio_device = "USB Mic (front)";
    s.stt_engine = "elevenlabs";
    s.history_retention = "30d";
    s.user_name = "Zoë";
    s.user_phone = "+86 138 0000";
    s.user_image = "https://example.com/a.png";
    s.post_process = true;
    s.translate_to = "zh";
    return s;
}

} // namespace

// A load of a missing file succeeds with the defaults and must not create the file.
TEST_F(SettingsRecord, MissingFileGivesDefaultsAndCreatesNothing) {
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(*loaded, AppSettings::defaults());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsRecord, WritesTheExactLayout) {
    struct Case {
        const char* fixture;
        AppSettings settings;
    };
    // Each case saves, compares the bytes with its fixture, then loads them back, so both the
    // layout and the round trip are pinned.
    for (const auto& c : {Case{"settings_default.json", AppSettings::defaults()},
                          Case{"settings_full.json", full_settings()}}) {
        ASSERT_TRUE(c.settings.save_to_file(path));
        EXPECT_EQ(read_bytes(path), fixture(c.fixture)) << c.fixture;
        auto back = AppSettings::load_from_file(path);
        ASSERT_TRUE(back) << back.message();
        EXPECT_EQ(*back, c.settings) << c.fixture;
    }
}

// The two folders a and b do not exist yet; save_to_file makes them before it writes.
TEST_F(SettingsRecord, FirstSaveCreatesTheMissingFolders) {
    fs::path deep = dir / "a" / "b" / "settings.json";
    ASSERT_TRUE(AppSettings::defaults().save_to_file(deep));
    EXPECT_EQ(read_bytes(deep), fixture("settings_default.json"));
}

TEST_F(SettingsRecord, AbsentKeysTakeDefaultsAndUnknownKeysAreDroppedAtTheNextSave) {
    // Leading and trailing whitespace, an unknown nested key and an explicit null for an optional
    // field are all accepted.
    write_bytes(path, "\n  {\"hotkey\": \"Alt+KeyQ\", \"extra\": {\"deep\": [1, {\"x\": null}]},"
                      " \"audio_device\": null}\n\n");
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded) << loaded.message();
    // Only hotkey differs from a default-built AppSettings; the explicit null audio_device equals
    // its default null.
    AppSettings expected;
    expected.hotkey = "Alt+KeyQ";
    EXPECT_EQ(*loaded, expected);
    ASSERT_TRUE(loaded->save_to_file(path));
    // The next save writes only the known fields, so the extra key is gone.
    EXPECT_EQ(read_bytes(path).find("extra"), std::string::npos);
}

TEST_F(SettingsRecord, LoadFailsOnBrokenRules) {
    struct Case {
        std::string name;
        std::string text;
        std::string message; // a part of the message
    };
    // Keys match case-sensitively, so Hotkey does not count as hotkey, and null is refused for the
    // non-optional post_process, stt_engine and prompt_words.
    const Case cases[] = {
        {"duplicate key", fixture("settings_duplicate_key.json"),
         "duplicate key `stt_engine` at line 4 column 3"},
        {"text after the object", fixture("settings_trailing_text.json"),
         "trailing characters after the value at line 4 column 1"},
        {"no hotkey", fixture("settings_no_hotkey.json"), "missing key `hotkey`"},
        {"empty object", "{}", "missing key `hotkey`"},
        {"empty file", "", "expected a value at line 1 column 1"},
        {"post_process null", R"({"hotkey": "a", "post_process": null})",
         "invalid type: null, expected true or false for `post_process` at line 1 column 33"},
        {"stt_engine null", R"({"hotkey": "a", "stt_engine": null})", "for `stt_engine`"},
        {"prompt_words null", R"({"hotkey": "a", "prompt_words": null})", "for `prompt_words`"},
        {"word not a string", R"({"hotkey": "a", "prompt_words": ["x", 1]})",
         "invalid type: a number, expected a string in the list for `prompt_words`"},
        {"hotkey a number", R"({"hotkey": 5})", "for `hotkey`"},
        {"optional a number", R"({"hotkey": "a", "translate_to": 1})", "for `translate_to`"},
        {"not an object", R"(["hotkey"])", "invalid type: an array, expected an object"},
        {"key in another case", R"({"Hotkey": "a"})", "missing key `hotkey`"},
        {"not UTF-8", "{\"hotkey\": \"\xff\"}", "not valid UTF-8"},
    };
    // Each case writes its text and expects a failed load whose message contains the given part,
    // which names the key and, where known, its line and column.
    for (const auto& c : cases) {
        write_bytes(path, c.text);
        auto loaded = AppSettings::load_from_file(path);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_NE(loaded.message().find(c.message), std::string::npos)
            << c.name << " gave: " << loaded.message();
    }
}

TEST_F(SettingsRecord, TokenLivesInTheCredentialStoreOnly) {
    // A token left in the file by an older version is used, then moved at the next save.
    write_bytes(path, R"({"hotkey": "a", "desktop_token": "tok-123"})");
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->desktop_token, "tok-123");
    // The save moves the token into the store and writes null in its place, so the secret does not
    // stay in the file.
    ASSERT_TRUE(loaded->save_to_file(path));
    EXPECT_EQ(store->secret(), "tok-123");
    EXPECT_NE(read_bytes(path).find("\"desktop_token\": null"), std::string::npos);
    EXPECT_EQ(read_bytes(path).find("tok-123"), std::string::npos);

    // A file with null there takes the token from the store.
    auto again = AppSettings::load_from_file(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->desktop_token, "tok-123");

    // Signing out (a save without token) removes the entry.
    again->desktop_token.reset();
    // A save with no token counts as a sign-out and deletes the store entry.
    ASSERT_TRUE(again->save_to_file(path));
    EXPECT_EQ(store->secret(), std::nullopt);
    EXPECT_EQ(AppSettings::load_from_file(path)->desktop_token, std::nullopt);
}

TEST_F(SettingsRecord, ChangingOtherFieldsKeepsTheSignIn) {
    store->set_secret("tok-kept");
    // Defaults carry no token, so this save signs out even though the store held one.
    ASSERT_TRUE(AppSettings::defaults().save_to_file(path)); // signed out: removes it
    EXPECT_EQ(store->secret(), std::nullopt);

    store->set_secret("tok-kept");
    // update loads the file, which takes the token from the store, so saving the changed copy
    // keeps the sign-in.
    ASSERT_TRUE(settings::update(path, [](AppSettings& s) { s.post_process = true; }));
    EXPECT_EQ(store->secret(), "tok-kept");
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->post_process);
    EXPECT_EQ(loaded->desktop_token, "tok-kept");

    // A token still in the file wins over the stored one, and replaces it at the next save.
    write_bytes(path, R"({"hotkey": "a", "desktop_token": "tok-file"})");
    // An empty change is enough to move the file's token into the store.
    ASSERT_TRUE(settings::update(path, [](AppSettings&) {}));
    EXPECT_EQ(store->secret(), "tok-file");
}

TEST_F(SettingsRecord, WithoutACredentialStoreTheTokenIsNeverWrittenInTheClear) {
    // With the store unreachable, any save that carries a token fails before writing; the log
    // capture then checks that the secret is in no message.
    store->set_unreachable();
    auto capture = logging::start_capture();

    AppSettings signed_in;
    signed_in.desktop_token = "secret-token";
    auto saved = signed_in.save_to_file(path);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.message().find("No system keyring"), std::string::npos) << saved.message();
    EXPECT_FALSE(fs::exists(path)) << "nothing may be written";

    // A file that still holds a token from before cannot be saved either: it stays as it was.
    write_bytes(path, R"({"hotkey": "a", "desktop_token": "secret-token"})");
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded);
    // The loaded settings carry the file's token, so this save fails too and the file keeps its
    // bytes.
    EXPECT_FALSE(loaded->save_to_file(path));
    EXPECT_EQ(read_bytes(path), R"({"hotkey": "a", "desktop_token": "secret-token"})");

    // Signed out, everything works; a load reports no token.
    ASSERT_TRUE(AppSettings::defaults().save_to_file(path));
    auto plain = AppSettings::load_from_file(path);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->desktop_token, std::nullopt);

    logging::stop_capture(capture);
    // Every captured message is checked, not only the errors.
    for (const auto& m : capture->messages())
        EXPECT_EQ(m.find("secret-token"), std::string::npos) << m;
}

// The refusing store still holds old, so both a new sign-in and a sign-out must fail, and neither
// may write the file.
TEST_F(SettingsRecord, ARefusingStoreFailsTheSaveWithItsReason) {
    store->set_secret("old");
    store->set_refusing();
    struct Case {
        const char* token; // null: signed out
        const char* message;
    };
    for (const auto& c : {Case{"new", "Could not store the sign-in token in the system keyring: "},
                          Case{nullptr, "Could not remove the sign-in token"}}) {
        AppSettings s;
        if (c.token)
            s.desktop_token = c.token;
        auto saved = s.save_to_file(path);
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.message().find(c.message), std::string::npos) << saved.message();
        EXPECT_FALSE(fs::exists(path));
    }
    // A load goes on without the token rather than failing the whole record.
    write_bytes(path, fixture("settings_default.json"));
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->desktop_token, std::nullopt);
}

TEST_F(SettingsRecord, UnreadableFileIsKeptAsABadCopyBeforeItIsReplaced) {
    const std::string garbage = "{\"hotkey\": broken";
    struct Case {
        const char* name;
        std::function<Result<void>()> write;
    };
    const Case cases[] = {
        {"update",
         [&] { return settings::update(path, [](AppSettings& s) { s.post_process = true; }); }},
        {"save", [&] { return AppSettings::defaults().save_to_file(path); }},
    };
    // Old bad copies are cleared first, so exactly one new copy can be counted for this case.
    for (const auto& c : cases) {
        for (const auto& old : files_starting_with(dir, "settings.json.bad-"))
            fs::remove(old);
        write_bytes(path, garbage);
        // Both update and a plain save succeed over the unreadable text: it is copied to a
        // settings.json.bad- file and then replaced.
        ASSERT_TRUE(c.write()) << c.name;
        auto copies = files_starting_with(dir, "settings.json.bad-");
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(read_bytes(copies[0]), garbage) << c.name;
        auto now = AppSettings::load_from_file(path);
        ASSERT_TRUE(now) << c.name;
        EXPECT_EQ(now->hotkey, settings::default_hotkey) << "changes start from the defaults";
    }
    // A sound file is replaced without a copy.
    for (const auto& old : files_starting_with(dir, "settings.json.bad-"))
        fs::remove(old);
    ASSERT_TRUE(settings::update(path, [](AppSettings& s) { s.user_name = "x"; }));
    EXPECT_TRUE(files_starting_with(dir, "settings.json.bad-").empty());
}

TEST_F(SettingsRecord, ConcurrentUpdatesAreNotLost) {
    // Eight threads each add 25 distinct words through update, 200 in all; an update that raced
    // another and read stale settings would drop words and miss 200.
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto done = settings::update(path, [&](AppSettings& s) {
                    s.prompt_words.push_back(std::to_string(t) + "-" + std::to_string(i));
                });
                EXPECT_TRUE(done) << done.message();
            }
        });
    for (auto& t : threads)
        t.join();
    auto loaded = AppSettings::load_from_file(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->prompt_words.size(), static_cast<std::size_t>(kThreads * kEach));
    // No .settings.json.tmp file may remain once every write has finished.
    EXPECT_TRUE(files_starting_with(dir, ".settings.json.tmp").empty());
}

TEST(SettingsPath, UsesTheDataDirectoryOrTheCurrentOne) {
    FakeAppHandle with_dir(fs::path("/data/app"));
    FakeAppHandle without_dir;
    // With a data directory the file sits inside it; with no directory, or no handle at all, it
    // falls back to ./settings.json.
    EXPECT_EQ(settings_path(&with_dir), fs::path("/data/app/settings.json"));
    EXPECT_EQ(settings_path(&without_dir), fs::path("./settings.json"));
    EXPECT_EQ(settings_path(nullptr), fs::path("./settings.json"));
}

// Whether the file is unreadable, not UTF-8 or missing, update starts from defaults but still
// takes the token from the store, so the change keeps the sign-in and the file gets null, not the
// token.
TEST_F(SettingsRecord, AFileThatFellBackToTheDefaultsNeverSignsOut) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"unreadable", [&] { write_bytes(path, "{\"hotkey\": broken"); }},
        {"not UTF-8", [&] { write_bytes(path, "{\"hotkey\": \"\xff\"}"); }},
        {"missing", [&] { fs::remove(path); }},
    };
    for (const auto& c : cases) {
        store->set_secret("tok-kept");
        c.make();
        ASSERT_TRUE(settings::update(path, [](AppSettings& s) { s.post_process = true; }))
            << c.what;
        EXPECT_EQ(store->secret(), "tok-kept") << c.what;
        auto loaded = AppSettings::load_from_file(path);
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_TRUE(loaded->post_process) << c.what;
        EXPECT_EQ(loaded->desktop_token, "tok-kept") << c.what;
        // The token is reported by the load but never written into the file.
        EXPECT_EQ(read_bytes(path).find("tok-kept"), std::string::npos) << c.what;

        // The change sees the stored token, and removing it is a sign-out.
        c.make();
        std::optional<std::string> seen;
        ASSERT_TRUE(settings::update(path, [&](AppSettings& s) {
            seen = s.desktop_token;
            s.desktop_token.reset();
        })) << c.what;
        EXPECT_EQ(seen, "tok-kept") << c.what;
        EXPECT_EQ(store->secret(), std::nullopt) << c.what;
    }
    // A sign-in over an unreadable file replaces the stored token.
    store->set_secret("tok-old");
    write_bytes(path, "[");
    ASSERT_TRUE(settings::update(path, [](AppSettings& s) { s.desktop_token = "tok-new"; }));
    EXPECT_EQ(store->secret(), "tok-new");
}

// Here reading the store fails, so update cannot see the stored token; each case gives what the
// entry must hold after its change.
TEST_F(SettingsRecord, AFailedStoreReadLeavesTheEntryAloneUnlessTheChangeDecidesIt) {
    struct Case {
        const char* what;
        std::function<Result<void>()> change;
        std::optional<std::string> stored_after;
    };
    const Case cases[] = {
        {"another field",
         [&] { return settings::update(path, [](AppSettings& s) { s.hotkey = "Alt+KeyQ"; }); },
         "tok-kept"},
        {"the token seen (none) put back",
         [&] {
             return settings::update(path, [](AppSettings& s) {
                 // Writing back the value the change saw, empty after the failed read, is not a
                 // sign-out: the entry stays tok-kept.
                 s.desktop_token = std::optional<std::string>(s.desktop_token);
             });
         },
         "tok-kept"},
        {"a new token",
         [&] {
             return settings::update(path, [](AppSettings& s) { s.desktop_token = "tok-new"; });
         },
         "tok-new"},
        {"a sign-out",
         [&] {
             // This sign-out goes through update_account, and it removes the entry even though the
             // read failed.
             return settings::update_account(path, [](AppSettings& s) { s.desktop_token.reset(); });
         },
         std::nullopt},
    };
    // Each change runs against a sound, an unreadable and a missing file.
    const std::pair<const char*, std::function<void()>> files[] = {
        {"sound file", [&] { write_bytes(path, R"({"hotkey": "a"})"); }},
        {"unreadable file", [&] { write_bytes(path, "{\"hotkey\": broken"); }},
        {"missing file", [&] { fs::remove(path); }},
    };
    for (const auto& [file, make] : files) {
        for (const auto& c : cases) {
            // A new store per case, so an earlier case's write cannot change what the next case
            // expects.
            auto reading = std::make_shared<FakeCredentialStore>();
            reading->set_secret("tok-kept");
            reading->set_read_failing();
            // swap lives only for this loop body.
            FakeCredentialStore::Installed swap(reading);
            make();
            auto done = c.change();
            ASSERT_TRUE(done) << file << ", " << c.what << ": " << done.message();
            EXPECT_EQ(reading->secret(), c.stored_after) << file << ", " << c.what;
            // In every combination the file gets null for the token, whatever the store ends up
            // holding.
            EXPECT_NE(read_bytes(path).find("\"desktop_token\": null"), std::string::npos)
                << file << ", " << c.what;
        }
    }
}
