/*
 * Checks that the JSON handed to the pages keeps the settings file's key order, gives unset
 * optional fields as null, and keeps each number in its field's form.
 */
#include "config/record_json.h"

#include <gtest/gtest.h>

using namespace quillon;

TEST(RecordJson, AnswersKeepTheFileKeyOrderAndNumberForms) {
    AppSettings s;
    s.prompt_words = {"中文"};
    EXPECT_EQ(to_json(s).dump(),
              R"({"hotkey":"Ctrl+Alt+Space","prompt_words":["中文"],"audio_device":null,)"
              R"("stt_engine":"doubao","history_retention":"7d","desktop_token":null,)"
              R"("user_name":null,"user_phone":null,"user_image":null,"post_process":false,)"
              R"("translate_to":null})");
    // Duration 3 is written as 3.0 here, while the usage total 5 below stays 5, so the two fields
    // hold different number forms.
    EXPECT_EQ(to_json(std::vector<HistoryEntry>{{3, "x", 3, 1734000000}}).dump(),
              R"([{"id":3,"text":"x","durationSecs":3.0,"createdAt":1734000000}])");
    EXPECT_EQ(to_json(UsageStats{1, 2, 3, 4, 5}).dump(),
              R"({"totalTranscriptions":1,"todayTranscriptions":2,"todayDay":3,)"
              R"("totalCharacters":4,"totalDurationSecs":5})");
}
