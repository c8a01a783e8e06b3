/*
 * Tests the pure helpers on the streaming path. They convert float samples to 16-bit little-endian
 * PCM and resample linearly to 16 kHz. They build the JSON start message from settings, in a sent
 * form and a masked form for the log. They also trim Unicode white space from transcripts and
 * count code points. None of these tests needs the service or a runtime.
 */
#include "core/app.h"
#include "core/unicode_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using quillon::AppSettings;
using quillon::QuillonApp;

// The expected values show scaling by 32767 and truncation toward zero. For example, 0.5 × 32767 =
// 16383.5 becomes 16383, and -0.00001 × 32767 ≈ -0.33 becomes 0. Values beyond ±1 are clamped, so
// -1 gives -32767 and not -32768, infinity gives 32767, and NaN gives 0.
TEST(Pcm, ConvertsClampsAndTruncates) {
    struct Case {
        float sample;
        std::int16_t value;
    };
    const Case cases[] = {
        {1.0f, 32767},  {-1.0f, -32767},    {0.5f, 16383},
        {1.7f, 32767},  {-1.7f, -32767},    {0.0f, 0},
        {-0.00001f, 0}, {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& c : cases) {
        auto bytes = QuillonApp::f32_slice_to_pcm16_bytes(std::vector<float>{c.sample});
        ASSERT_EQ(bytes.size(), 2u);
        // The low byte comes first. The value is rebuilt as low | high << 8 and narrowed to int16,
        // so the bytes 0x01, 0x80 read as 0x8001, which is -32767.
        auto value = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
        EXPECT_EQ(value, c.value) << c.sample;
    }
    // Little-endian: low byte first.
    EXPECT_EQ(QuillonApp::f32_slice_to_pcm16_bytes(std::vector<float>{1.0f, -1.0f}),
              (std::vector<std::uint8_t>{0xFF, 0x7F, 0x01, 0x80}));
}

TEST(Pcm, ResamplesEachChunkLinearly) {
    // Each ramp value is distinct, i / 4800, so every output sample can be matched to the source
    // index it came from.
    std::vector<float> ramp(4800);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 4800.0f;

    // 48 kHz: every third sample, unchanged; 4800 samples give 3200 bytes.
    auto down = QuillonApp::resample_audio(ramp, 48000, 16000);
    // The ratio 48000 / 16000 = 3 is whole. 4800 / 3 = 1600 outputs, each landing exactly on
    // source index 3i, so the equality below is exact.
    ASSERT_EQ(down.size(), 1600u);
    for (std::size_t i = 0; i < down.size(); ++i)
        ASSERT_EQ(down[i], ramp[3 * i]) << i;
    EXPECT_EQ(QuillonApp::f32_slice_to_pcm16_bytes(down).size(), 3200u);

    // 16 kHz passes through unchanged.
    EXPECT_EQ(QuillonApp::resample_audio(ramp, 16000, 16000), ramp);

    // 44.1 kHz: 441 samples give 160, interpolated between neighbours.
    std::vector<float> line(441);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<float>(i);
    // The ratio is 44100 / 16000 = 2.75625, and 441 / 2.75625 = 160 outputs. Because line[i] = i,
    // each interpolated output equals its source position: odd[1] = 2.75625 and odd[159] =
    // 438.24375, which still lies before the last sample, 440.
    auto odd = QuillonApp::resample_audio(line, 44100, 16000);
    ASSERT_EQ(odd.size(), 160u);
    EXPECT_NEAR(odd[1], 2.75625f, 1e-4);
    EXPECT_NEAR(odd[159], 159 * 2.75625f, 1e-3);

    // Fewer samples than the ratio: an empty chunk. Upsampling holds the last sample.
    EXPECT_TRUE(QuillonApp::resample_audio(std::vector<float>{0.1f, 0.2f}, 48000, 16000).empty());
    // At 8 kHz the ratio is 0.5, giving positions 0, 0.5, 1.0 and 1.5. The value at 1.5 lies past
    // the last sample, so it holds 1.0.
    EXPECT_EQ(QuillonApp::resample_audio(std::vector<float>{0.0f, 1.0f}, 8000, 16000),
              (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
}

// The expected JSON shows the rules. Keys come in alphabetical order. "hotwords" and "postProcess"
// appear only when set. A translateTo forces postProcess to true. Any stored token, even an empty
// one, is sent as "Bearer " plus the token and is logged as "***". Non-ASCII text and escaped
// quotes are kept as they are.
TEST(StartMessage, CarriesOnlyWhatTheSettingsAsk) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        bool post_process;
        std::optional<std::string> translate_to;
        std::optional<std::string> token;
        const char* sent;
        const char* logged;
    };
    const Case cases[] = {
        {"defaults",
         {},
         false,
         std::nullopt,
         std::nullopt,
         R"({"engine":"doubao","type":"start"})",
         R"({"engine":"doubao","type":"start"})"},
        {"everything",
         {"Quillon", "naïve"},
         true,
         "en",
         "tok-123",
         R"({"engine":"doubao","hotwords":["Quillon","naïve"],"postProcess":true,"token":"Bearer tok-123","translateTo":"en","type":"start"})",
         R"({"engine":"doubao","hotwords":["Quillon","naïve"],"postProcess":true,"token":"***","translateTo":"en","type":"start"})"},
        {"translation implies post-processing",
         {},
         false,
         "ja",
         std::nullopt,
         R"({"engine":"doubao","postProcess":true,"translateTo":"ja","type":"start"})",
         R"({"engine":"doubao","postProcess":true,"translateTo":"ja","type":"start"})"},
        {"empty stored token",
         {},
         false,
         std::nullopt,
         "",
         R"({"engine":"doubao","token":"Bearer ","type":"start"})",
         R"({"engine":"doubao","token":"***","type":"start"})"},
        {"quotes are escaped",
         {"say \"hi\""},
         false,
         std::nullopt,
         std::nullopt,
         R"({"engine":"doubao","hotwords":["say \"hi\""],"type":"start"})",
         R"({"engine":"doubao","hotwords":["say \"hi\""],"type":"start"})"},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.prompt_words = c.words;
        settings.post_process = c.post_process;
        settings.translate_to = c.translate_to;
        settings.desktop_token = c.token;
        EXPECT_EQ(QuillonApp::start_message(settings), c.sent) << c.name;
        // The second argument asks for the log form, which differs from the sent form only in the
        // masked token.
        EXPECT_EQ(QuillonApp::start_message(settings, true), c.logged) << c.name;
    }
}

// The cases show the rules. Unicode white space, such as ideographic space, no-break space, em
// space, the line separator and NEL, is removed only at the two ends. Zero-width space does not
// count as white space, inner white space stays, and an empty input stays empty.
TEST(TranscriptText, TrimsUnicodeWhiteSpaceAndCountsCodePoints) {
    using quillon::text::count_chars;
    using quillon::text::trim_white_space;
    struct Case {
        const char* input;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  hello world \n", "hello world"},
        {"\u3000\u00a0\u2003你好\u2028\u0085", "你好"},
        {" \t\r\n\u000b\u000c", ""},
        {"\u200bzero-width is not white space\u200b", "\u200bzero-width is not white space\u200b"},
        {"a \u00a0 b", "a \u00a0 b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_white_space(c.input), c.trimmed) << c.input;
    // Counts code points, not bytes. The four CJK characters, including the full-width question
    // mark, count as 4, and "naïve" counts as 5 although ï takes two bytes.
    EXPECT_EQ(count_chars("你好吗？"), 4u);
    EXPECT_EQ(count_chars("naïve"), 5u);
}
