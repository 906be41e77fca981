/*
 * Feeds small map texts, generated streams and failing streams to LoadMemoryMap and compares
 * status, line number, reason and the whole 512-byte image with what is expected. Both Load
 * helpers clear the image first and read through a new CArchive, and MemoryOf builds the expected
 * image from a short list of bytes, so a byte stored in the wrong place fails a test as surely as
 * a missing one. FormatMemoryMap is checked for its exact text and by loading what it wrote. The
 * last test repeats its loads with a stream that hands over one byte at a time.
 */
#include "files/memory_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "map_oracle.h"
#include "test_streams.h"
#include "tests/test_seed.h"

namespace {

using tavio::FormatMemoryMap;
using tavio::LoadMemoryMap;
using tavio::LoadResult;
using tavio::LoadStatus;
using tavio::testing::FailingBuf;
using tavio::testing::GeneratedBuf;
using namespace std::string_literals;

using Memory = std::array<std::uint8_t, 512>;
using Bytes = std::vector<std::pair<unsigned, std::uint8_t>>;  // index, value; all others 0

// The image is cleared here and not by the loader's caller in each test, so a second load into the
// same variable cannot pass on bytes left from the first.
LoadResult Load(std::istream& in, Memory& memory) {
    memory.fill(0);
    CArchive archive(in);
    return LoadMemoryMap(archive, memory.data());
}

LoadResult Load(const std::string& text, Memory& memory) {
    std::istringstream in(text);
    return Load(in, memory);
}

// Indexes not listed are 0, the value that Load's clearing leaves in bytes no line stored.
Memory MemoryOf(const Bytes& bytes) {
    Memory memory{};
    for (const auto& [index, value] : bytes)
        memory[index] = value;
    return memory;
}

std::string Repeat(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// bytes describes the full image after the load, also for a malformed one, where it holds what
// came before the bad line. line is 0 for a complete load.
struct LoadCase {
    const char* name;
    std::string file;
    Bytes bytes;
    LoadStatus status;
    unsigned long long line;  // where a malformed load stopped
};

// How the row of lines that are not hexadecimal comes out: "ZZ" stores 0 at index 0, "12 ZZ"
// stores 12 and 0 at 1 and 2, "ZZ 12" stores 0 twice at 3 and 4 because scanning stops at the
// first failure, and 77 lands at 5. Sequential values keep their low 8 bits, so "1FF 2" stores FF
// and 02, while an address is judged by its full size: 100000005 is rejected although its low 32
// bits are 5.
const LoadCase kLoadCases[] = {
    {"empty file", "", {}, LoadStatus::Complete, 0},
    {"two-character lines",
     "ab\n 7\n7 \n",
     {{0, 0xAB}, {1, 0x07}, {2, 0x07}},
     LoadStatus::Complete,
     0},
    {"five-character line", "1FF 2", {{0, 0xFF}, {1, 0x02}}, LoadStatus::Complete, 0},
    {"CR LF and LF mixed, last line without line end",
     "12\r\n34 56\n78",
     {{0, 0x12}, {1, 0x34}, {2, 0x56}, {3, 0x78}},
     LoadStatus::Complete,
     0},
    {"three characters", "0x5\n", {}, LoadStatus::Malformed, 1},
    {"four characters", "1  2\n", {}, LoadStatus::Malformed, 1},
    {"empty line", "12\n\n34\n", {{0, 0x12}}, LoadStatus::Malformed, 2},
    {"malformed third line keeps the two before it",
     "11\n22\n333\n44\n",
     {{0, 0x11}, {1, 0x22}},
     LoadStatus::Malformed,
     3},
    {"a lone CR before the end of the file counts", "12\r", {}, LoadStatus::Malformed, 1},
    {"only one CR before LF is a line end", "12\r\r\n", {}, LoadStatus::Malformed, 1},
    {"lines that are not hexadecimal store 0 and keep their place",
     "ZZ\n12 ZZ\nZZ 12\n77\n",
     {{1, 0x12}, {5, 0x77}},
     LoadStatus::Complete,
     0},
    {"five characters of one number", "12345\n", {{0, 0x45}}, LoadStatus::Complete, 0},
    {"signs and prefixes as sscanf reads them",
     "-1\n+1 -2\n0x  5\n",
     {{0, 0xFF}, {1, 0x01}, {2, 0xFE}, {3, 0x00}, {4, 0x05}},
     LoadStatus::Complete,
     0},
    {"NUL ends what the conversion sees",
     "5\0\n\0"
     "5\n12\0"
     "34\n"s,
     {{0, 0x05}, {2, 0x12}},
     LoadStatus::Complete,
     0},
    {"separator with a comment as the first line",
     "# comment\n10 AB\n",
     {{0x10, 0xAB}},
     LoadStatus::Complete,
     0},
    {"the separator is tested before the length",
     "12\n#\n20 34\n",
     {{0, 0x12}, {0x20, 0x34}},
     LoadStatus::Complete,
     0},
    {"a two-character separator",
     "12\n#3\n20 34\n",
     {{0, 0x12}, {0x20, 0x34}},
     LoadStatus::Complete,
     0},
    {"a five-character separator", "#1 23\n20 34\n", {{0x20, 0x34}}, LoadStatus::Complete, 0},
    {"file ends right after the separator", "12\n#\n", {{0, 0x12}}, LoadStatus::Complete, 0},
    {"value wider than a byte; third number ignored",
     "#\n05 1AB\n10 AB CD\n",
     {{0x05, 0xAB}, {0x10, 0xAB}},
     LoadStatus::Complete,
     0},
    {"empty line ends the address section",
     "#\n10 AB\n\n20 CD\n",
     {{0x10, 0xAB}},
     LoadStatus::Complete,
     0},
    {"a line with one number ends the address section",
     "#\n10 AB\n30\n20 CD\n",
     {{0x10, 0xAB}},
     LoadStatus::Complete,
     0},
    {"a second separator ends the address section",
     "01\n#\n10 AB\n#\n20 CD\n",
     {{0, 0x01}, {0x10, 0xAB}},
     LoadStatus::Complete,
     0},
    {"the later line wins",
     "01 02\n#\n0 AA\n0 BB\n",
     {{0, 0xBB}, {1, 0x02}},
     LoadStatus::Complete,
     0},
    {"address lines of any form",
     "#\n1FF 7\n-0 8\n+10 -1\n0x1fE\t0x7f trailing\n",
     {{0x1FF, 0x07}, {0x000, 0x08}, {0x010, 0xFF}, {0x1FE, 0x7F}},
     LoadStatus::Complete,
     0},
    {"address above 1FF", "#\n10 1\n200 7\n20 2\n", {{0x10, 0x01}}, LoadStatus::Malformed, 3},
    {"negative address", "#\n-1 7\n", {}, LoadStatus::Malformed, 2},
    {"address that wraps to a small one in 32 bits",
     "#\n100000005 7\n",
     {},
     LoadStatus::Malformed,
     2},
};

TEST(LoadMemoryMap, Cases) {
    for (const LoadCase& c : kLoadCases) {
        // Every row runs in this one test, so the name is what tells a failing row from the
        // others.
        SCOPED_TRACE(c.name);
        Memory memory;
        const LoadResult result = Load(c.file, memory);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(memory, MemoryOf(c.bytes));
        // A reason code is set exactly when the load is not complete.
        EXPECT_EQ(result.code == tavio::MapCode::None, c.status == LoadStatus::Complete);
    }
}

// A malformed line that the stream's buffer splits (its 4096 bytes end inside it) is quoted
// whole: the piece before the split is kept before the buffer is filled again.
TEST(LoadMemoryMap, LineTextAcrossTheStreamBuffer) {
    std::string file = "#\n";
    for (int i = 0; i < 818; ++i)
        file += "0 01\n";  // 2 + 818 * 5 = 4092 bytes: the next line starts 4 bytes before 4096
    ASSERT_EQ(file.size(), CArchive::kBufferSize - 4);
    Memory memory;
    // The buffer ends after the bytes "  20", and "0 07" comes with the next fill. The quoted text
    // must join both pieces, keep the leading blanks and leave out the CR LF.
    const LoadResult result = Load(file + "  200 07\r\n", memory);
    EXPECT_EQ(result.code, tavio::MapCode::AddressAbove);
    EXPECT_EQ(result.lineText, "  200 07");
    EXPECT_EQ(result.line, 820u);
}

TEST(LoadMemoryMap, SequentialSectionEndsAtTheEndOfMemory) {
    Memory ones;
    ones.fill(0x01);
    Memory memory;

    // 512 bytes exactly, then the address section.
    EXPECT_EQ(Load(Repeat("01\n", 510) + "02 03\n#\n0 0\n", memory).status, LoadStatus::Complete);
    // 510 single bytes and one pair fill memory to the last index. The separator after that is
    // still accepted, and the address line then overwrites index 0.
    Memory expected = ones;
    expected[0] = 0x00;
    expected[510] = 0x02;
    expected[511] = 0x03;
    EXPECT_EQ(memory, expected);

    // A 513th byte: malformed, the 512 before it stay.
    LoadResult result = Load(Repeat("01\n", 512) + "02\n", memory);
    EXPECT_EQ(result.status, LoadStatus::Malformed);
    EXPECT_EQ(result.line, 513u);
    EXPECT_EQ(memory, ones);

    // A five-character line at 1FF stores neither of its bytes.
    result = Load(Repeat("01\n", 511) + "02 03\n", memory);
    EXPECT_EQ(result.status, LoadStatus::Malformed);
    EXPECT_EQ(result.line, 512u);
    expected = ones;
    // Index 511 shows the 0 from Load's clearing: the pair is refused as a whole, and its first
    // byte is not stored though there was room for it.
    expected[511] = 0x00;
    EXPECT_EQ(memory, expected);
}

// Each reason is a code with its arguments and the line's text, worded by each front end from
// the catalogue.
TEST(LoadMemoryMap, Reasons) {
    using tavio::MapCode;
    // arguments holds the values that a front end puts into its wording, as text; english and
    // japanese are the finished sentences that ReasonText must make from them.
    struct Case {
        std::string file;
        MapCode code;
        std::vector<std::string> arguments;
        std::string lineText;
        std::string english;
        std::string japanese;
    };
    // Lengths 3 and 0 are reported as numbers, but a line of more than five characters gets a code
    // without one, as the loader need not read it to its end. Likewise address 200 is passed on as
    // an argument, and 123456789 is only said to be above 1FF.
    const Case cases[] = {
        {"0x5\n",
         MapCode::LineLength,
         {"3"},
         "0x5",
         "line length 3 (2 or 5 expected)",
         "行の長さ 3 (2 か 5 文字)"},
        {"12\n\n",
         MapCode::LineLength,
         {"0"},
         "",
         "line length 0 (2 or 5 expected)",
         "行の長さ 0 (2 か 5 文字)"},
        {"12 34 56\r\n",
         MapCode::LineTooLong,
         {},
         "12 34 56",
         "line length over 5 (2 or 5 expected)",
         "行が長すぎる (2 か 5 文字)"},
        {Repeat("01\n", 512) + "02\n",
         MapCode::PastEnd,
         {},
         "02",
         "sequential section past index 1FF",
         "1FF を超えて続く"},
        {"#\n200 7\n",
         MapCode::AddressAbove,
         {"200"},
         "200 7",
         "address 200 above 1FF",
         "アドレスが 1FF を超える"},
        {"#\n123456789 7\n",
         MapCode::AddressFarAbove,
         {},
         "123456789 7",
         "address above 1FF",
         "アドレスが 1FF を超える"},
        {"#\n-1 7\n", MapCode::NegativeAddress, {}, "-1 7", "negative address", "負のアドレス"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        Memory memory;
        const LoadResult result = Load(c.file, memory);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.arguments, c.arguments);
        EXPECT_EQ(result.lineText, c.lineText);
        // Each of these lines is short enough to be kept whole; cut lines are tested with the
        // generated streams below.
        EXPECT_FALSE(result.lineCut);
        EXPECT_EQ(ReasonText(result, tavio::Language::English), c.english);
        EXPECT_EQ(ReasonText(result, tavio::Language::Japanese), c.japanese);
    }
}

// The program of the hand-typing example with four data bytes in the address section.
TEST(LoadMemoryMap, HandTypedExampleAndItsSavedForm) {
    // Single bytes and pairs are mixed on purpose: "62" and "00" fill indexes 0 and 1, and "6A 04"
    // fills 2 and 3, up to 0F at index 0C. The '#' then leaves a gap up to 180 that must stay 0.
    const std::string lines[] = {"62", "00", "6A 04",  "B7 7F",  "AA 01",  "31 04", "75 90",
                                 "0F", "#",  "180 05", "181 07", "182 01", "183 0A"};
    const Memory expected = MemoryOf({{0x00, 0x62},
                                      {0x01, 0x00},
                                      {0x02, 0x6A},
                                      {0x03, 0x04},
                                      {0x04, 0xB7},
                                      {0x05, 0x7F},
                                      {0x06, 0xAA},
                                      {0x07, 0x01},
                                      {0x08, 0x31},
                                      {0x09, 0x04},
                                      {0x0A, 0x75},
                                      {0x0B, 0x90},
                                      {0x0C, 0x0F},
                                      {0x180, 0x05},
                                      {0x181, 0x07},
                                      {0x182, 0x01},
                                      {0x183, 0x0A}});
    for (const char* end : {"\n", "\r\n"}) {
        std::string file;
        for (const std::string& line : lines)
            file += line + end;
        Memory memory;
        EXPECT_EQ(Load(file, memory).status, LoadStatus::Complete);
        EXPECT_EQ(memory, expected);
    }

    // The saved form does not keep the typed layout: pairs become one byte a line and the address
    // section is gone. Seven lines of 4 bytes give the 28 compared here.
    const std::string saved = FormatMemoryMap(expected.data());
    EXPECT_EQ(saved.substr(0, 28), "62\r\n00\r\n6A\r\n04\r\nB7\r\n7F\r\nAA\r\n");
    // Address 180 hex is index 384, and each index takes 4 bytes of text, so its line starts at
    // 384 * 4.
    EXPECT_EQ(saved.substr(384 * 4, 16), "05\r\n07\r\n01\r\n0A\r\n");  // lines 385 to 388
    // 388 lines are behind this point, which leaves 512 - 388 = 124 zero lines up to the end.
    EXPECT_EQ(saved.substr(388 * 4), Repeat("00\r\n", 124));
}

TEST(FormatMemoryMap, IsExactly512LinesOfTwoUpperCaseDigits) {
    Memory memory;
    // The factor 7 is odd, so 256 steps in a row give every byte value once, and the 512 bytes
    // cover each of them twice.
    for (unsigned i = 0; i < 512; ++i)
        memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string text = FormatMemoryMap(memory.data());
    ASSERT_EQ(text.size(), 2048u);
    for (unsigned i = 0; i < 512; ++i) {
        char expected[5];
        // Two digits, CR and LF with the closing NUL fill the five characters exactly.
        std::snprintf(expected, sizeof expected, "%2.2X\r\n", memory[i]);
        ASSERT_EQ(text.substr(4 * i, 4), expected) << "index " << i;
    }
}

TEST(MemoryMap, RoundTripOfRandomImages) {
    const unsigned seed = tavio::test::TestSeed();
    // The seed goes into the failure message in the form TAVIO_SEED=number, so the images of a
    // failed run can be made again.
    SCOPED_TRACE("TAVIO_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Memory> images(200);
    images[0].fill(0xFF);  // a first byte FF, and every byte FF
    images[1].fill(0x00);
    for (std::size_t n = 2; n < images.size(); ++n) {
        // The cast keeps the low 8 bits of each random number.
        for (auto& byte : images[n])
            byte = static_cast<std::uint8_t>(random());
    }
    for (const Memory& image : images) {
        std::ostringstream out;
        CArchive store(out);
        store.WriteString(FormatMemoryMap(image.data()));
        // Checked before loading: WriteString must neither add a line end of its own nor change
        // the CR LF pairs, or the size would not be 2048.
        ASSERT_EQ(out.str().size(), 2048u);
        Memory loaded;
        ASSERT_EQ(Load(out.str(), loaded).status, LoadStatus::Complete);
        ASSERT_EQ(loaded, image);
    }
}

TEST(LoadMemoryMap, AddressLinesOfMillionsOfBlanksAndZeros) {
    // As "%X %X" skips white space and reads leading zeros of any length, such a line still
    // sets its byte.
    constexpr unsigned long long kRun = 16ull << 20;
    {
        // The blanks follow the separator's line end, so they are the start of the line "10 AB".
        // They are skipped as white space, and the line after it shows that the reader goes on in
        // the right place.
        GeneratedBuf buf("#\n", ' ', kRun, "10 AB\n11 CD");
        std::istream in(&buf);
        Memory memory;
        EXPECT_EQ(Load(in, memory).status, LoadStatus::Complete);
        EXPECT_EQ(memory, MemoryOf({{0x10, 0xAB}, {0x11, 0xCD}}));
    }
    {
        // Here the run stands before 7F as leading zeros, which add nothing to the value, so the
        // byte stored is 7F.
        GeneratedBuf buf("#\n1FE ", '0', kRun, "7F\n");
        std::istream in(&buf);
        Memory memory;
        EXPECT_EQ(Load(in, memory).status, LoadStatus::Complete);
        EXPECT_EQ(memory, MemoryOf({{0x1FE, 0x7F}}));
    }
    {
        // After a 1 the zeros are no longer leading ones, so the address grows with each of them
        // and must end up above 1FF instead of wrapping round to 0.
        GeneratedBuf buf("#\n1", '0', kRun, " 7F\n");  // an address of millions of digits
        std::istream in(&buf);
        Memory memory;
        const LoadResult result = Load(in, memory);
        EXPECT_EQ(result.status, LoadStatus::Malformed);
        EXPECT_EQ(result.code, tavio::MapCode::AddressFarAbove);
        // The kept text is the first kKeptLineBytes bytes of the line, the 1 and one zero fewer
        // than that; lineCut says that more followed.
        EXPECT_EQ(result.lineText, "1" + std::string(LoadResult::kKeptLineBytes - 1, '0'));
        EXPECT_TRUE(result.lineCut);
    }
}

TEST(LoadMemoryMap, HugeLinesAreMalformedAfterSixBytes) {
    // 64 MiB in a single line, far more than the loader keeps of one.
    constexpr unsigned long long kLength = 64ull << 20;
    GeneratedBuf buf("12\n", 'A', kLength, "\n34\n");
    std::istream in(&buf);
    Memory memory;
    const LoadResult result = Load(in, memory);
    EXPECT_EQ(result.status, LoadStatus::Malformed);
    EXPECT_EQ(result.line, 2u);
    EXPECT_EQ(result.code, tavio::MapCode::LineTooLong);
    EXPECT_EQ(result.lineText, std::string(LoadResult::kKeptLineBytes, 'A'));
    EXPECT_TRUE(result.lineCut);
    EXPECT_EQ(memory, MemoryOf({{0, 0x12}}));
    EXPECT_GT(buf.FillLeft(), 0u);  // the rest of the line is never read

    // A separator may be that long too.
    GeneratedBuf separator("#", 'A', kLength, "\n10 AB\n");
    std::istream in2(&separator);
    // Unlike the malformed line, this one has to be passed over to its end, for the address line
    // that must be loaded stands behind it.
    EXPECT_EQ(Load(in2, memory).status, LoadStatus::Complete);
    EXPECT_EQ(memory, MemoryOf({{0x10, 0xAB}}));
}

TEST(LoadMemoryMap, BinaryDataIsMalformedNotACrash) {
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
    Memory memory;
    const LoadResult result = Load(binary, memory);
    EXPECT_EQ(result.status, LoadStatus::Malformed);
    EXPECT_EQ(result.line, 1u);
}

TEST(LoadMemoryMap, ReadErrorsStopTheLoad) {
    FailingBuf buf("11\n22\n3");
    std::istream in(&buf);
    Memory memory;
    const LoadResult result = Load(in, memory);
    EXPECT_EQ(result.status, LoadStatus::ReadError);
    EXPECT_EQ(result.line, 3u);
    EXPECT_EQ(result.code, tavio::MapCode::ReadError);
    EXPECT_EQ(memory, MemoryOf({{0, 0x11}, {1, 0x22}}));

    std::ifstream missing("/nonexistent/tavio/map");
    // A stream that never opened must not pass for an empty file, which would load as complete.
    EXPECT_EQ(Load(missing, memory).status, LoadStatus::ReadError);

    std::ostringstream out;
    CArchive storing(out);
    // An archive made for storing cannot be read from, and the loader reports that as a read error
    // as well.
    EXPECT_EQ(LoadMemoryMap(storing, memory.data()).status, LoadStatus::ReadError);
}

}  // namespace

// A leading UTF-8 byte-order mark (what Windows Notepad writes) is not part of the first line:
// read with it, "62" became a five-byte line and the file loaded shifted. Only a mark at the
// very start counts, and it is found when the stream hands it over a byte at a time too.
TEST(LoadMemoryMap, LeadingByteOrderMarkIsNotPartOfTheFirstLine) {
    const std::string bom = "\xEF\xBB\xBF";
    // The rows that keep a mark count its bytes as characters: on the second line and after a
    // first mark, 3 + 5 = 8 characters are malformed. "Half a mark" is two bytes, hence an
    // ordinary two-character line without a number; it stores 0, and so the image stays all zero.
    const struct {
        const char* name;
        std::string file;
        Bytes bytes;
        LoadStatus status;
    } cases[] = {
        {"mark then bytes",
         bom + "62\r\n05\r\n0F\r\n",
         {{0, 0x62}, {1, 0x05}, {2, 0x0F}},
         LoadStatus::Complete},
        {"mark then a pair", bom + "6A 04\n", {{0, 0x6A}, {1, 0x04}}, LoadStatus::Complete},
        {"mark then separator", bom + "#\n180 05\n", {{0x180, 0x05}}, LoadStatus::Complete},
        {"mark alone", bom, {}, LoadStatus::Complete},
        {"mark on the second line", "62\n" + bom + "6A 04\n", {{0, 0x62}}, LoadStatus::Malformed},
        {"half a mark", "\xEF\xBB\n", {}, LoadStatus::Complete},
        {"two marks", bom + bom + "6A 04\n", {}, LoadStatus::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Memory memory;
        EXPECT_EQ(Load(c.file, memory).status, c.status);
        EXPECT_EQ(memory, MemoryOf(c.bytes));
        // With a largest size of 1 each refill brings a single byte, so the three bytes of the
        // mark never arrive together.
        tavio::testing::ChunkedBuf bytes(c.file, 1);
        std::istream in(&bytes);
        EXPECT_EQ(Load(in, memory).status, c.status);
        // Load cleared the image again, so this compares the second load and not what the first
        // one left.
        EXPECT_EQ(memory, MemoryOf(c.bytes));
    }
}
