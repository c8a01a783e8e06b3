// The settings commands through the dispatcher, against settings.json in a folder of the test
// and an in-memory credential store.

#include "command_rig.h"
#include "config/fake_credential_store.h"
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillon::testing {
namespace {

using Json = nlohmann::json;

// Runs the settings commands through CommandRig against settings.json in the rig's folder, with a
// FakeCredentialStore installed as the token store. saved reloads the file, reporting a failed
// load as a non-fatal failure and falling back to the defaults. save writes a record. signed_in
// builds a record with every field changed, so each case can start from it and compare the whole
// reloaded record with one field changed. The tests cover get_settings hiding the token, the exact
// engine names, one-field changes, fallbacks over an unreadable file, failed saves and keyring
// refusals, prompt-word trimming and folding, and sign-out.
class SettingsCommands : public ::testing::Test {
protected:
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed{store};
    CommandRig rig;

    AppSettings saved() {
        auto loaded = AppSettings::load_from_file(rig.file("settings.json"));
        EXPECT_TRUE(loaded) << loaded.message();
        return loaded ? *loaded : AppSettings::defaults();
    }
    void save(const AppSettings& settings) {
        ASSERT_TRUE(settings.save_to_file(rig.file("settings.json")));
    }
    // A record with every field away from its default.
    static AppSettings signed_in() {
        AppSettings s;
        s.hotkey = "Alt+KeyQ";
        s.prompt_words = {"Quillon", "WebSocket"};
        s.audio_device = "USB Mic";
        s.stt_engine = "elevenlabs";
        s.history_retention = "30d";
        s.desktop_token = "tok-123";
        s.user_name = "Ann";
        s.user_phone = "+1555";
        s.user_image = "https://img.example/a.png";
        s.post_process = true;
        s.translate_to = "en";
        return s;
    }
};

TEST_F(SettingsCommands, GetSettingsAnswersTheRecordAndKeepsTheTokenOnTheNativeSide) {
    // With no file, get_settings answers the defaults and does not create the file.
    auto missing = rig.call("get_settings");
    ASSERT_TRUE(missing.ok) << missing;
    EXPECT_EQ(missing.value["hotkey"], "Ctrl+Alt+Space");
    EXPECT_EQ(missing.value["stt_engine"], "doubao");
    EXPECT_EQ(missing.value["history_retention"], "7d");
    // Eleven keys, one for each field that signed_in sets.
    EXPECT_EQ(missing.value.size(), 11u);
    EXPECT_FALSE(std::filesystem::exists(rig.file("settings.json")));

    save(signed_in());
    auto answer = rig.call("get_settings");
    ASSERT_TRUE(answer.ok) << answer;
    // The reply text holds the eleven keys in the file's order.
    const nlohmann::ordered_json expected = {{"hotkey", "Alt+KeyQ"},
                                             {"prompt_words", {"Quillon", "WebSocket"}},
                                             {"audio_device", "USB Mic"},
                                             {"stt_engine", "elevenlabs"},
                                             {"history_retention", "30d"},
                                             {"desktop_token", nullptr},
                                             {"user_name", "Ann"},
                                             {"user_phone", "+1555"},
                                             {"user_image", "https://img.example/a.png"},
                                             {"post_process", true},
                                             {"translate_to", "en"}};
    // desktop_token is null in the reply even though the record holds a token.
    EXPECT_EQ(answer.text, expected.dump());
    EXPECT_EQ(store->secret(), "tok-123") << "reading must not sign the user out";
}

TEST_F(SettingsCommands, GetSettingsFailsWithTheReadersMessageOnABrokenFile) {
    rig.write("settings.json", "{ not json");
    // The expected text is whatever load_from_file reports for this file, so the command's error
    // is checked against the loader itself.
    auto expected = AppSettings::load_from_file(rig.file("settings.json"));
    ASSERT_FALSE(expected);
    auto answer = rig.call("get_settings");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, expected.message());
    EXPECT_FALSE(expected.message().empty());
}

TEST_F(SettingsCommands, SttEngineTakesExactlyTheTwoEnginesAndLeavesTheFileAloneOtherwise) {
    save(signed_in());
    const std::string before = rig.read("settings.json");
    // Matching is exact. Other letter case, a trailing space, the empty text and an unknown name
    // are each refused with "Invalid engine: " plus the given text, and the file's bytes stay the
    // same.
    for (const char* refused : {"Doubao", "doubao ", "ELEVENLABS", "", "whisper"}) {
        auto answer = rig.call("set_stt_engine", {{"engine", refused}});
        EXPECT_FALSE(answer.ok) << refused;
        EXPECT_EQ(answer.value, std::string("Invalid engine: ") + refused);
        EXPECT_EQ(rig.read("settings.json"), before) << refused;
    }
    // Each accepted engine changes only stt_engine, so the whole reloaded record must equal
    // signed_in with that one change.
    for (const char* engine : {"doubao", "elevenlabs"}) {
        EXPECT_TRUE(rig.call("set_stt_engine", {{"engine", engine}}).ok) << engine;
        auto expected = signed_in();
        expected.stt_engine = engine;
        EXPECT_EQ(saved(), expected);
    }
}

TEST_F(SettingsCommands, SimpleChangesReplaceOneFieldAndKeepTheOthers) {
    struct Case {
        const char* command;
        Json args;
        std::function<void(AppSettings&)> expect;
    };
    // A null lang and a missing lang both clear translate_to. Any other string, spaces included,
    // is stored exactly as given.
    const Case cases[] = {
        {"set_post_process", {{"enabled", false}}, [](AppSettings& s) { s.post_process = false; }},
        {"set_post_process", {{"enabled", true}}, [](AppSettings& s) { s.post_process = true; }},
        {"set_translate_to", {{"lang", nullptr}}, [](AppSettings& s) { s.translate_to.reset(); }},
        {"set_translate_to", Json::object(), [](AppSettings& s) { s.translate_to.reset(); }},
        {"set_translate_to", {{"lang", "zh"}}, [](AppSettings& s) { s.translate_to = "zh"; }},
        {"set_translate_to",
         {{"lang", "tlh-Latn x"}},
         [](AppSettings& s) { s.translate_to = "tlh-Latn x"; }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh signed-in file, so no earlier case leaks into the next.
        save(signed_in());
        auto answer = rig.call(c.command, c.args);
        EXPECT_TRUE(answer.ok) << c.command << " " << c.args.dump() << ": " << answer;
        // A successful change answers JSON null.
        EXPECT_EQ(answer.value, nullptr);
        auto expected = signed_in();
        c.expect(expected);
        EXPECT_EQ(saved(), expected) << c.command << " " << c.args.dump();
    }
}

TEST_F(SettingsCommands, ChangesOverAnUnreadableFileStartFromTheDefaults) {
    // A file that cannot be read as settings loads as the defaults, so the single change lands on
    // them.
    rig.write("settings.json", "[1, 2");
    ASSERT_TRUE(rig.call("set_post_process", {{"enabled", true}}).ok);
    auto expected = AppSettings::defaults();
    expected.post_process = true;
    EXPECT_EQ(saved(), expected);
}

TEST_F(SettingsCommands, AFailedSaveIsTheCommandsErrorTextAndChangesNothing) {
    const std::vector<std::pair<std::string, Json>> changes = {
        {"set_post_process", {{"enabled", false}}},
        {"set_stt_engine", {{"engine", "doubao"}}},
        {"set_prompt_words", {{"words", {"x"}}}},
        {"set_translate_to", {{"lang", "zh"}}},
        {"logout_user", Json::object()}};

    // Something that is never replaced stands at the path: every change fails with the save's
    // message, and the keyring is not touched.
    store->set_secret("tok-123");
    // mkfifo must succeed for the check to mean anything. The failed save that follows gives the
    // exact message every command must answer.
    ASSERT_EQ(::mkfifo(rig.file("settings.json").c_str(), 0600), 0);
    auto unwritable = AppSettings::defaults().save_to_file(rig.file("settings.json"));
    ASSERT_FALSE(unwritable);
    for (const auto& [command, args] : changes) {
        auto answer = rig.call(command, args);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, unwritable.message()) << command;
        EXPECT_TRUE(std::filesystem::is_fifo(rig.file("settings.json"))) << command;
        // Even logout_user leaves the token, because it fails before anything is changed.
        EXPECT_EQ(store->secret(), "tok-123") << command;
    }
    std::filesystem::remove(rig.file("settings.json"));

    // The keyring refuses every request: a sign-out cannot remove the token, so it fails before
    // the file is written. The other changes do not depend on the keyring: they leave its entry
    // alone (the token could not be read, so nothing is known about it) and are saved.
    save(signed_in());
    const std::string before = rig.read("settings.json");
    // With the store refusing, even saving the defaults fails, and that failure's message is what
    // logout must answer.
    store->set_refusing();
    auto refused = AppSettings::defaults().save_to_file(rig.file("settings.json"));
    ASSERT_FALSE(refused);
    auto logout = rig.call("logout_user");
    EXPECT_FALSE(logout.ok);
    EXPECT_EQ(logout.value, refused.message());
    // The failed sign-out leaves the file's bytes as they were.
    EXPECT_EQ(rig.read("settings.json"), before);
    for (const auto& [command, args] : changes) {
        if (command == "logout_user")
            continue;
        auto answer = rig.call(command, args);
        EXPECT_TRUE(answer.ok) << command << ": " << answer;
        EXPECT_EQ(store->secret(), "tok-123") << command;
    }
    // zh comes from set_translate_to, the last change in the list, so the changes were saved
    // despite the refusing store.
    EXPECT_EQ(rig.read_json("settings.json")["translate_to"], "zh");
}

TEST_F(SettingsCommands, PromptWordsAreTrimmedAndFoldedByUnicodeRules) {
    struct Case {
        const char* what;
        std::vector<std::string> given;
        std::vector<std::string> stored;
    };
    // Words are trimmed of Unicode white space at both ends and dropped when blank. A word is also
    // dropped when its lowercase form matches an earlier kept word, and the first spelling wins.
    // For example, "  Quillon " becomes "Quillon" and then removes "quillon" and "QUILLON". ΟΔΟΣ
    // lowers with a final sigma to οδος, so only οδος goes and οδοσ stays. İ lowers to i plus a
    // combining dot, so only that spelling matches it and plain istanbul is kept.
    const Case cases[] = {
        {"five words",
         {"  Quillon ", "quillon", "", "QUILLON", "Marmalade"},
         {"Quillon", "Marmalade"}},
        {"Greek capital and small letter", {"Ωμέγα", "ωμέγα"}, {"Ωμέγα"}},
        {"capital sigma at the end lowers to the final form",
         {"ΟΔΟΣ", "οδος", "οδοσ", "οδος"},
         {"ΟΔΟΣ", "οδοσ"}},
        {"one letter lowering to two",
         {"\u0130stanbul", "i\u0307stanbul", "istanbul"},
         {"\u0130stanbul", "istanbul"}},
        {"Unicode white space on both ends",
         {"\u3000\u00a0\u2028word\u205f\u0085\t", "\u202f\u1680\u2000\u200a\v\f\r\n"},
         {"word"}},
        {"white space inside stays", {"New  York", "new york"}, {"New  York", "new york"}},
        {"a zero-width space is not white space", {"\u200bx"}, {"\u200bx"}},
        {"blank words only", {"", " ", "\u3000"}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        save(signed_in());
        auto answer = rig.call("set_prompt_words", {{"words", c.given}});
        EXPECT_TRUE(answer.ok) << c.what << ": " << answer;
        auto expected = signed_in();
        expected.prompt_words = c.stored;
        EXPECT_EQ(saved().prompt_words, c.stored) << c.what;
        // Only prompt_words may differ from signed_in. The list is checked on its own first so a
        // failure is easier to read.
        EXPECT_EQ(saved(), expected) << c.what;
    }
}

TEST_F(SettingsCommands, LogoutClearsTheAccountAndTheStoredTokenOnly) {
    save(signed_in());
    ASSERT_EQ(store->secret(), "tok-123");
    auto answer = rig.call("logout_user");
    ASSERT_TRUE(answer.ok) << answer;
    auto expected = signed_in();
    // Sign-out clears the token and the three user fields, and every other field stays as
    // signed_in set it.
    expected.desktop_token.reset();
    expected.user_name.reset();
    expected.user_phone.reset();
    expected.user_image.reset();
    EXPECT_EQ(saved(), expected);
    EXPECT_EQ(store->secret(), std::nullopt);
    // The file holds null for the token, and the store's entry is gone as well.
    EXPECT_EQ(rig.read_json("settings.json")["desktop_token"], nullptr);
}

TEST_F(SettingsCommands, AFailedKeyringReadKeepsTheSignInUntilTheUserSignsOut) {
    save(signed_in());
    ASSERT_EQ(store->secret(), "tok-123");
    // The keyring is there, but a read fails (a time-out, a daemon still starting): the token
    // is unknown, not absent.
    store->set_read_failing();
    struct Case {
        const char* command;
        Json args;
    };
    const Case cases[] = {
        {"set_stt_engine", {{"engine", "doubao"}}},
        {"set_post_process", {{"enabled", false}}},
        {"set_prompt_words", {{"words", {"Quillon"}}}},
        {"set_translate_to", {{"lang", "zh"}}},
        {"set_history_retention", {{"retention", "1d"}}},
    };
    // Each change succeeds without removing the store's entry. The file's desktop_token stays
    // null, as it is with every save here.
    for (const auto& c : cases) {
        auto answer = rig.call(c.command, c.args);
        EXPECT_TRUE(answer.ok) << c.command << ": " << answer;
        EXPECT_EQ(store->secret(), "tok-123") << c.command << " must not sign the user out";
        EXPECT_EQ(rig.read_json("settings.json")["desktop_token"], nullptr) << c.command;
    }
    // The changes were applied: the engine is the one last set and user_name is kept.
    EXPECT_EQ(rig.read_json("settings.json")["stt_engine"], "doubao");
    EXPECT_EQ(rig.read_json("settings.json")["user_name"], "Ann");

    // Signing out does not depend on the read: the entry goes.
    auto answer = rig.call("logout_user");
    ASSERT_TRUE(answer.ok) << answer;
    EXPECT_EQ(store->secret(), std::nullopt);
    // Sign-out removes the entry even though reads fail, and clears user_name in the file.
    EXPECT_EQ(rig.read_json("settings.json")["user_name"], nullptr);
}

} // namespace
} // namespace quillon::testing
