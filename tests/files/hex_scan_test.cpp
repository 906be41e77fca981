#include "files/hex_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using tavio::HexNumber;
using tavio::HexPairScanner;
using tavio::ScanHexPair;
using namespace std::string_literals;

// Texts that sscanf reads in every way that matters: white space of each kind, signs, the 0x
// prefix with and without digits, digits of both cases, stray characters, NUL, bytes above 7F.
const std::string kTexts[] = {
    "",
    " ",
    "ab",
    " 7",
    "7 ",
    "1FF 2",
    "12 ZZ",
    "ZZ 12",
    "12ZZ",
    "1234",
    "12345",
    "0",
    "00",
    "0x",
    "0X",
    "0x5",
    "0X1f 2",
    "0x 5",
    "0xZ 5",
    "0xx",
    "00x5",
    "0x0x5",
    "x5",
    "0x-5",
    "1 0x",
    "1 0xZ",
    "-0x",
    "+0xZ 5",
    "-1",
    "-1 -1",
    "+5",
    "+5 +6",
    "- 1",
    "-",
    "+",
    "+-1",
    "--1",
    "-0 7",
    " \t\v\f\r5 6",
    "5\r",
    "\r5\r6\r",
    "\xA0"
    "5",
    "5 \xA0"
    "6",
    "g",
    "1g 2",
    "1 g",
    "10 AB CD",
    "05 1AB",
    "#",
    "# 5 6",
    "\t10\t20",
    "7f 80",
    "FFFFFFFF 1",
    "100000005 1FF",
    "123456789ABCDEF 7",
    "ffffffffffffffff fe",
    "-FF 1",
    "-100 -101",
    "1\0 2"s,
    "\0 1 2"s,
    "1 \0 2"s,
    "0x\0"s,
};

TEST(HexPairScanner, AgreesWithSscanf) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        unsigned a = 0;
        unsigned b = 0;
        const int r = std::sscanf(text.c_str(), "%X %X", &a, &b);
        const HexPairScanner scan = ScanHexPair(text);
        ASSERT_EQ(scan.Count(), r < 0 ? 0 : r);
        if (r >= 1) {
            EXPECT_EQ(scan.Number(0).low, static_cast<std::uint8_t>(a));
        }
        if (r >= 2) {
            EXPECT_EQ(scan.Number(1).low, static_cast<std::uint8_t>(b));
        }

        unsigned single = 0;
        const int one = std::sscanf(text.c_str(), "%X", &single);
        EXPECT_EQ(scan.Count() >= 1, one == 1);
        if (one == 1) {
            EXPECT_EQ(scan.Number(0).low, static_cast<std::uint8_t>(single));
        }

        // Fed one byte at a time, the result is the same.
        HexPairScanner bytewise;
        for (const char c : text)
            bytewise.Feed(&c, 1);
        bytewise.Finish();
        ASSERT_EQ(bytewise.Count(), scan.Count());
        for (int k = 0; k < scan.Count(); ++k) {
            EXPECT_EQ(bytewise.Number(k).low, scan.Number(k).low);
            EXPECT_EQ(bytewise.Number(k).magnitude, scan.Number(k).magnitude);
        }
    }
}

TEST(HexPairScanner, SignAndMagnitude) {
    struct Case {
        std::string text;
        std::uint32_t magnitude;
        bool negative;
    };
    const Case cases[] = {
        {"1FF", 0x1FF, false},
        {"-1", 1, true},
        {"-0", 0, true},
        {"+200", 0x200, false},
        {"0x1ff", 0x1FF, false},
        {"000000000000000000000000000001FF", 0x1FF, false},
        {"FFFF", 0xFFFF, false},
        {"10000", HexNumber::kSaturated, false},
        {"-123456789ABCDEF0123", HexNumber::kSaturated, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HexPairScanner scan = ScanHexPair(c.text);
        ASSERT_EQ(scan.Count(), 1);
        EXPECT_EQ(scan.Number(0).magnitude, c.magnitude);
        EXPECT_EQ(scan.Number(0).negative, c.negative);
    }
}

TEST(HexPairScanner, NumbersBeyondSixtyFourBitsKeepTheirLowByte) {
    // Modular like every narrower width; the C library here saturates such a number instead.
    const HexPairScanner scan = ScanHexPair("123456789ABCDEF0123 -FEDCBA98765432101");
    ASSERT_EQ(scan.Count(), 2);
    EXPECT_EQ(scan.Number(0).low, 0x23);
    EXPECT_EQ(scan.Number(1).low, 0xFF);
}

TEST(HexPairScanner, WhiteSpaceAndZerosOfAnyLength) {
    // Leading white space, leading zeros and the gap between the numbers are unbounded in
    // "%X %X"; the scanner holds no more state for a million of them than for one.
    const std::string blanks(1'000'000, ' ');
    const std::string zeros(1'000'000, '0');
    HexPairScanner scan;
    scan.Feed(blanks);
    scan.Feed(zeros);
    scan.Feed("10");
    scan.Feed("\t" + blanks);
    scan.Feed("-" + zeros);
    scan.Feed("AB tail");
    EXPECT_TRUE(scan.Done());
    ASSERT_EQ(scan.Count(), 2);
    EXPECT_EQ(scan.Number(0).magnitude, 0x10u);
    EXPECT_EQ(scan.Number(1).low, 0x55);  // -AB
    EXPECT_TRUE(scan.Number(1).negative);
}

}  // namespace
