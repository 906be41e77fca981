// The shared text pieces: hexadecimal formatting, ASCII case, full-width forms and the
// machine-readable string forms. (The escaping rule of messages is tested with the command
// line's messages, tests/cli/reliability_test.cpp.)
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, HexTextWritesAtLeastTheDigitsAsked) {
    struct Case {
        std::uint64_t value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {0x00, 2, "00"},     {0x0A, 2, "0A"},         {0xFF, 2, "FF"},   {0x1FF, 2, "1FF"},
        {0x05, 3, "005"},    {0x1FF, 3, "1FF"},       {0x200, 3, "200"}, {0x0, 1, "0"},
        {0xDC80, 4, "DC80"}, {0xABCDEF, 1, "ABCDEF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavio::HexText(c.value, c.digits), c.text) << c.value << " " << c.digits;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(tavio::PutHex(buffer, 0x3A7, 2), buffer + 2);  // exactly 2 digits: the low byte
    EXPECT_EQ(std::string(buffer, 4), "A7xx");
}

TEST(Text, CaseIsAsciiOnly) {
    EXPECT_TRUE(tavio::EqualsIgnoringCase("Halted", "HALTED"));
    EXPECT_FALSE(tavio::EqualsIgnoringCase("halt", "halted"));
    EXPECT_FALSE(tavio::EqualsIgnoringCase("\xC3\xA9", "\xC3\x89"));  // é is not É here
    EXPECT_FALSE(tavio::EqualsIgnoringCase("[", "{"));                // 5B and 7B differ by 20 too
    EXPECT_TRUE(tavio::EndsWithIgnoringCase("prog.TAS", ".tas"));
    EXPECT_FALSE(tavio::EndsWithIgnoringCase("tas", ".tas"));
}

TEST(Text, FullWidthForms) {
    const std::pair<char32_t, char> cases[] = {
        {U'０', '0'},
        {U'９', '9'},
        {U'Ａ', 'A'},
        {U'Ｚ', 'Z'},
        {U'ａ', 'a'},
        {U'ｚ', 'z'},
        {U'\u3000', ' '},
        {U'，', ','},
        {U'（', '('},
        {U'）', ')'},
        {U'［', '['},
        {U'］', ']'},
        {U'＋', '+'},
        {U'－', '-'},
        {U'ー', '-'},
        {U'\u2212', '-'},
        {U'：', ':'},
        {U'；', ';'},
        // Not forms of the notation: left as they are.
        {U'＠', 0},
        {U'／', 0},
        {U'あ', 0},
        {U'A', 0},
        {U'\uFF5B', 0},
        {U'\uFF1C', 0},
    };
    for (const auto& [cp, ascii] : cases)
        EXPECT_EQ(tavio::AsciiOfFullWidth(cp), ascii) << static_cast<unsigned>(cp);
}

TEST(Text, JsonStringsKeepEveryByte) {
    EXPECT_EQ(tavio::JsonString("a\"b\\c\n\x01\xC3\xA9\xFF"),
              "\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\\uDCFF\"");
    EXPECT_EQ(tavio::JsonErrorLine("x: gone"), "{\"type\":\"error\",\"message\":\"x: gone\"}");
    EXPECT_EQ(tavio::JsonErrorLine("bad", ",\"line\":3"),
              "{\"type\":\"error\",\"line\":3,\"message\":\"bad\"}");
}

}  // namespace
