/*
 * Checks the command table and how the dispatcher handles each stage of a call. This covers the
 * name lookup, argument checking, the start-up guard, the choice between running in place and as a
 * task, errors thrown by bodies, and the open_url scheme rule. Each test dispatches through
 * inline_dispatcher, whose task runner runs work at once, so async answers are ready when dispatch
 * returns. Replies are captured by a resolver that parses the reply text as JSON into an Answer.
 * Arguments are also tested directly through take_arguments.
 */
#include "lib/command_dispatcher.h"
#include "lib/shared_app_state.h"

#include <gtest/gtest.h>
#include <set>

namespace quillon {
namespace {

// `count` catches a call that answers twice or never; `value` holds the parsed reply.
struct Answer {
    bool ok = false;
    nlohmann::json value;
    int count = 0;
};

shell::CommandResolver recording(Answer& answer) {
    // `answer` is captured by reference and must outlive the resolver. Parsing the text as JSON
    // lets an error reply compare equal to a plain C string.
    return shell::CommandResolver([&answer](bool ok, shell::ReplyValue value) {
        answer.ok = ok;
        answer.value = nlohmann::json::parse(value.text());
        ++answer.count;
    });
}

// Async commands run in place here, so the test reads the answer right after dispatching.
CommandDispatcher inline_dispatcher(std::vector<std::string>* tasks = nullptr) {
    // The name is recorded before the work runs, so a test can see which commands went through the
    // task runner.
    return CommandDispatcher([tasks](std::string name, std::function<void()> work) {
        if (tasks)
            tasks->push_back(name);
        work();
    });
}

CommandContext with_state() {
    // Passed to dispatch as a factory, so the context is built only when a command asks for it.
    return CommandContext{nullptr, std::make_shared<SharedAppState>()};
}

TEST(CommandTable, HoldsTheTwentyNineCommandsOnce) {
    const auto& table = command_table();
    // The size and the count of distinct names must both be 29, which rules out duplicates. The
    // next check requires each command to be async exactly when it is among these seven.
    EXPECT_EQ(table.size(), 29u);
    std::set<std::string_view> names;
    for (const auto& spec : table)
        names.insert(spec.name);
    EXPECT_EQ(names.size(), 29u);
    const std::set<std::string_view> async = {
        "request_otp",     "verify_otp",         "get_user_info",    "fetch_vocabulary",
        "push_vocabulary", "start_desktop_auth", "check_for_updates"};
    for (const auto& spec : table)
        EXPECT_EQ(spec.mode == RunMode::Async, async.count(spec.name) == 1) << spec.name;
}

TEST(CommandRegistry, RefusesBodiesForNamesOutsideTheTable) {
    auto body = [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
        return nlohmann::json(nullptr);
    };
    // A refused name must also gain no body. open_url has a body because its commands file is
    // linked in.
    EXPECT_FALSE(CommandRegistry::instance().set_body("no_such_command", body));
    EXPECT_FALSE(CommandRegistry::instance().has_body("no_such_command"));
    EXPECT_TRUE(CommandRegistry::instance().has_body("open_url"));
}

TEST(CommandDispatcher, LeavesUnknownNamesAndOtherLetterCaseUnhandled) {
    auto dispatcher = inline_dispatcher();
    for (const char* name :
         {"no_such_command", "Get_Current_State", "GET_USAGE", "open_url ", ""}) {
        Answer answer;
        {
            auto resolver = recording(answer);
            // Names are matched exactly, so different letter case, a trailing space and the empty
            // string all miss the table. Dispatch then returns false.
            EXPECT_FALSE(dispatcher.dispatch(name, nlohmann::json::object(), with_state, resolver))
                << name;
            EXPECT_FALSE(resolver.answered()) << "the shell answers an unhandled call";
        }
    }
}

TEST(CommandDispatcher, ArgumentErrorsNameArgumentAndCommandAndStopTheBody) {
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* error;
    };
    // The cases show the order of the number checks. A string is never read as a number, and sign
    // is checked before range: -9223372036854775809 is reported as negative, while 2^64 and 1e300
    // are out of range.
    const Case cases[] = {
        {"delete_history_entry",
         {{"id", "17"}},
         "Invalid argument id for command delete_history_entry: expected an unsigned 64-bit "
         "integer, got a string"},
        {"delete_history_entry",
         {{"id", -1}},
         "Invalid argument id for command delete_history_entry: expected an unsigned 64-bit "
         "integer, got a negative number"},
        {"delete_history_entry",
         {{"id", 1.5}},
         "Invalid argument id for command delete_history_entry: expected an unsigned 64-bit "
         "integer, got a fractional number"},
        // Whole numbers beyond 64 bits, as the page's message reader gives them.
        {"delete_history_entry", nlohmann::json::parse(R"({"id": 18446744073709551616})"),
         "Invalid argument id for command delete_history_entry: expected an unsigned 64-bit "
         "integer, got a number out of range"},
        {"delete_history_entry", nlohmann::json::parse(R"({"id": 1e300})"),
         "Invalid argument id for command delete_history_entry: expected an unsigned 64-bit "
         "integer, got a number out of range"},
        {"delete_history_entry", nlohmann::json::parse(R"({"id": -9223372036854775809})"),
         "Invalid argument id for command delete_history_entry: expected an unsigned 64-bit "
         "integer, got a negative number"},
        {"delete_history_entry", nlohmann::json::object(),
         "Missing argument id for command delete_history_entry"},
        {"open_url",
         {{"url", nullptr}},
         "Invalid argument url for command open_url: expected a string, got null"},
        {"set_post_process",
         {{"enabled", "yes"}},
         "Invalid argument enabled for command set_post_process: expected a boolean, got a "
         "string"},
        {"set_prompt_words",
         {{"words", {"a", 2}}},
         "Invalid argument words for command set_prompt_words: expected an array of strings, "
         "got an array"},
        {"set_translate_to",
         {{"lang", 5}},
         "Invalid argument lang for command set_translate_to: expected a string or null, got a "
         "number"},
        {"verify_otp", {{"phone", "1"}}, "Missing argument code for command verify_otp"},
        {"get_usage", nlohmann::json::array(),
         "Invalid arguments for command get_usage: expected an object, got an array"},
    };
    auto dispatcher = inline_dispatcher();
    for (const auto& c : cases) {
        Answer answer;
        // An argument error still counts as handled. It answers exactly once with ok false and the
        // message, and the body never runs.
        EXPECT_TRUE(dispatcher.dispatch(c.command, c.args, with_state, recording(answer)));
        EXPECT_EQ(answer.count, 1) << c.command;
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.value, c.error) << c.command;
    }
}

TEST(TakeArguments, GivesNullForAnAbsentNullableTextAndKeepsOnlyListedKeys) {
    // An absent nullable text becomes an explicit null in the taken JSON.
    auto taken = take_arguments(*find_command("set_audio_device"), nlohmann::json::object());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->json(), (nlohmann::json{{"device", nullptr}}));
    EXPECT_EQ(taken->nullable_text("device"), std::nullopt);

    // Keys not listed for the command, such as `extra`, are dropped.
    taken =
        take_arguments(*find_command("set_audio_device"), {{"device", "USB Mic"}, {"extra", 1}});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->json(), (nlohmann::json{{"device", "USB Mic"}}));

    // 18446744073709551615 is 2^64 - 1, the largest accepted id, one below the out-of-range case
    // above.
    taken =
        take_arguments(*find_command("delete_history_entry"), {{"id", 18446744073709551615ull}});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->u64("id"), 18446744073709551615ull);
}

// The program links every commands file: a name of the table without a body would reach the
// pages as "not implemented".
TEST(CommandRegistry, EveryCommandOfTheTableHasABodyInTheProgram) {
    std::vector<std::string> missing;
    // The table's names with no registered body are collected so that a failure lists them all at
    // once.
    for (const auto& spec : command_table())
        if (!CommandRegistry::instance().has_body(spec.name))
            missing.emplace_back(spec.name);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST(CommandDispatcher, CommandsWithoutABodyAnswerNotImplementedYet) {
    auto dispatcher = inline_dispatcher();
    for (const auto& spec : command_table()) {
        // When every command has a body, as the previous test requires, this loop checks nothing.
        if (CommandRegistry::instance().has_body(spec.name))
            continue;
        // Arguments of the right type, so that the call reaches the body.
        nlohmann::json args = nlohmann::json::object();
        for (const auto& arg : spec.args)
            args[std::string(arg.key)] = arg.type == ArgType::Boolean    ? nlohmann::json(true)
                                         : arg.type == ArgType::U64      ? nlohmann::json(1)
                                         : arg.type == ArgType::TextList ? nlohmann::json::array()
                                                                         : nlohmann::json("x");
        Answer answer;
        dispatcher.dispatch(std::string(spec.name), args, with_state, recording(answer));
        EXPECT_EQ(answer.count, 1) << spec.name;
        EXPECT_FALSE(answer.ok) << spec.name;
        EXPECT_EQ(answer.value, "Command " + std::string(spec.name) + " is not implemented yet");
    }
}

TEST(CommandDispatcher, CommandsNeedingTheStateWaitForStartUp) {
    auto dispatcher = inline_dispatcher();
    Answer answer;
    // An empty CommandContext stands for the time before start-up. get_current_state needs the
    // state, so it is refused with one failed answer.
    dispatcher.dispatch(
        "get_current_state", nlohmann::json::object(), [] { return CommandContext{}; },
        recording(answer));
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command get_current_state cannot run before start-up is complete");
}

TEST(CommandDispatcher, RunsAsyncCommandsAsTasksAndSyncOnesInPlace) {
    std::vector<std::string> tasks;
    auto dispatcher = inline_dispatcher(&tasks);
    Answer sync_answer, async_answer;
    dispatcher.dispatch("open_url", {{"url", "file:///etc/passwd"}}, with_state,
                        recording(sync_answer));
    dispatcher.dispatch("fetch_vocabulary", nlohmann::json::object(), with_state,
                        recording(async_answer));
    // open_url ran in place and never reached the task runner, even though its reply is a refusal.
    // Both commands were still answered once.
    EXPECT_EQ(tasks, std::vector<std::string>{"fetch_vocabulary"});
    EXPECT_EQ(sync_answer.count, 1);
    EXPECT_EQ(async_answer.count, 1);
}

TEST(CommandDispatcher, AnswersABodyThatThrowsWithAnError) {
    // The registry is shared by the whole test program, so this body stays in place for
    // cancel_desktop_auth in every later test.
    ASSERT_TRUE(CommandRegistry::instance().set_body(
        "cancel_desktop_auth",
        [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
            throw std::runtime_error("boom");
        }));
    auto dispatcher = inline_dispatcher();
    Answer answer;
    dispatcher.dispatch("cancel_desktop_auth", nlohmann::json::object(), with_state,
                        recording(answer));
    EXPECT_EQ(answer.count, 1);
    // The exception's what() text is wrapped into "Command <name> failed: ..." and sent as a
    // single answer.
    EXPECT_EQ(answer.value, "Command cancel_desktop_auth failed: boom");
}

TEST(OpenUrlCommand, RefusesAddressesThatAreNotWebOrMail) {
    auto dispatcher = inline_dispatcher();
    Answer answer;
    // A file: address passes the argument check as a string but is refused by the body.
    dispatcher.dispatch("open_url", {{"url", "file:///etc/passwd"}}, with_state, recording(answer));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "Refused to open file:///etc/passwd: only http, https and mailto addresses are "
              "opened");
}

} // namespace
} // namespace quillon
