// Numbers typed on the panel: strtol on a 32-bit signed long.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "panel/number_text.h"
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
