// Numbers typed on the panel: strtol on a 32-bit signed long.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>

#include "panel/number_text.h"
#include "panel/resource.h"
#include "panel_fixture.h"
#include "tests/test_seed.h"

namespace {

using tavio::ParseHexByte;
using tavio::ParseLong;

struct Case {
    const char* text;
    int base;
    std::int32_t value;
};

TEST(ParseLong, FollowsStrtolOnA32BitLong) {
    const Case cases[] = {
        {"", 16, 0},
        {"7G", 16, 7},
        {"G7", 16, 0},
        {"-1", 16, -1},
        {"+A", 16, 10},
        {" 5", 16, 5},
        {"0x1F", 16, 31},
        {"0X1f", 16, 31},
        {"100", 16, 256},
        {"0x", 16, 0},
        {"0xG", 16, 0},
        {"-0x10", 16, -16},
        {" \t\n\v\f\r-ff", 16, -255},
        {"+-1", 16, 0},
        {"- 1", 16, 0},
        {"1 2", 16, 1},
        {"ＦＦ", 16, 0},
        {"7FFFFFFF", 16, INT32_MAX},
        {"80000000", 16, INT32_MAX},
        {"FFFFFFFFFFFFFFFFFFFFFF", 16, INT32_MAX},
        {"-80000000", 16, INT32_MIN},
        {"-80000001", 16, INT32_MIN},
        {"-FFFFFFFFFFFF", 16, INT32_MIN},
        {"00000000000000000000001", 16, 1},
        {"10", 10, 10},
        {"-5", 10, -5},
        {"abc", 10, 0},
        {"12ms", 10, 12},
        {" +7", 10, 7},
        {"0x10", 10, 0},
        {"2147483647", 10, INT32_MAX},
        {"2147483648", 10, INT32_MAX},
        {"-2147483648", 10, INT32_MIN},
        {"-2147483649", 10, INT32_MIN},
        {"99999999999999999999", 10, INT32_MAX},
        {"1A", 10, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLong(c.text, c.base), c.value) << '"' << c.text << "\" base " << c.base;
}

TEST(ParseLong, CellsKeepTheLowEightBits) {
    const std::pair<const char*, int> cases[] = {
        {"", 0x00},          {"7G", 0x07},        {"G7", 0x00},   {"-1", 0xFF},
        {"+A", 0x0A},        {" 5", 0x05},        {"0x1F", 0x1F}, {"100", 0x00},
        {"-80000000", 0x00}, {"FFFFFFFFF", 0xFF}, {"-FF", 0x01},  {"1ff", 0xFF},
    };
    for (const auto& [text, byte] : cases)
        EXPECT_EQ(ParseHexByte(text), byte) << '"' << text << '"';
}

// The C library's strtol, clamped to 32 bits, must agree on every text: a 64-bit long only
// clamps later, at the same side.
TEST(ParseLong, AgreesWithTheLibraryClampedTo32Bits) {
    const std::string alphabet = " \t+-0x19afAFgGX7";
    std::mt19937 random(tavio::test::TestSeed());
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const auto length = random() % 14;
        for (unsigned i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        for (int base : {10, 16}) {
            const long library = std::strtol(text.c_str(), nullptr, base);
            const long clamped = library > INT32_MAX   ? INT32_MAX
                                 : library < INT32_MIN ? INT32_MIN
                                                       : library;
            ASSERT_EQ(ParseLong(text, base), clamped) << '"' << text << "\" base " << base;
        }
    }
}

}  // namespace

// What a Japanese input method types for the keys of a number: the full-width forms, the long
// vowel mark and the minus sign for minus, the ideographic space; everything else stays.
TEST(NormalizeTypedText, FullWidthFormsBecomeAscii) {
    const struct {
        char16_t typed;
        char16_t ascii;
    } cases[] = {
        {u'０', u'0'},  {u'９', u'9'}, {u'Ａ', u'A'},     {u'Ｆ', u'F'},  {u'ａ', u'a'},
        {u'ｆ', u'f'},  {u'ｘ', u'x'}, {u'Ｘ', u'X'},     {u'＋', u'+'},  {u'－', u'-'},
        {u'ー', u'-'},  {u'−', u'-'},  {u'\u3000', u' '}, {u'Ｇ', u'Ｇ'}, {u'ｇ', u'ｇ'},
        {u'Ｗ', u'Ｗ'}, {u'７', u'7'}, {u'7', u'7'},      {u'あ', u'あ'}, {u'／', u'／'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(tavio::NormalizeTypedChar(c.typed)), static_cast<int>(c.ascii))
            << static_cast<int>(c.typed);
}

// Typed through an input method into the panel's boxes, full-width text is held as ASCII, and
// the test of what fits a cell sees the ASCII text: "２００" in the period is 200, "ｆｆ" in a
// cell is FF, "４" in the breakpoint address is 4.
using TypedTextTest = PanelTest;

TEST_F(TypedTextTest, FullWidthInputIsHeldAsAscii) {
    const struct {
        int id;
        const char* typed;
        const char* held;
    } cases[] = {
        {IDC_CLKFRQ, "２００", "200"},         {IDC_PROGRAM_CELL0 + 5, "ｆｆ", "FF"},
        {IDC_DATA_CELL0 + 0x80, "－１", "-1"}, {IDC_BREAK_ADDRESS, "４", "4"},
        {IDC_ACC, "ー\u3000Ａ", "- A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Edit(c.id)->clear();
        Focus(c.id);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(c.typed));
        QApplication::sendEvent(Edit(c.id), &commit);
        EXPECT_EQ(Text(c.id), c.held);
    }
}
