#include "files/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "map_oracle.h"
#include "test_streams.h"

namespace {

using tavio::testing::ChunkedBuf;
using tavio::testing::FailingBuf;
using tavio::testing::GeneratedBuf;
using namespace std::string_literals;

std::vector<std::string> ReadAll(std::istream& in) {
    CArchive archive(in);
    EXPECT_TRUE(archive.IsLoading());
    EXPECT_FALSE(archive.IsStoring());
    std::vector<std::string> lines;
    CString line;
    while (archive.ReadString(line)) {
        EXPECT_EQ(archive.LineLength(), line.size());
        lines.push_back(line);
    }
    EXPECT_FALSE(archive.Failed());
    return lines;
}

struct SplitCase {
    std::string input;
    std::vector<std::string> lines;
};

// Lines end at LF or CR LF; a CR anywhere else is an ordinary byte, and so is NUL.
const SplitCase kSplitCases[] = {
    {"", {}},
    {"\n", {""}},
    {"\n\n", {"", ""}},
    {"AB", {"AB"}},
    {"AB\n", {"AB"}},
    {"AB\r\n", {"AB"}},
    {"AB\r\nCD", {"AB", "CD"}},
    {"AB\n\r\nCD\n", {"AB", "", "CD"}},
    {"A\rB\n", {"A\rB"}},
    {"AB\r", {"AB\r"}},
    {"\r", {"\r"}},
    {"\r\r\n", {"\r"}},
    {"\r\r\r\n\r", {"\r\r", "\r"}},
    {"A\0B\n\0"s, {"A\0B"s, "\0"s}},
};

TEST(ArchiveReadString, SplitsLinesWholeAndInPieces) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        std::istringstream whole(c.input);
        EXPECT_EQ(ReadAll(whole), c.lines);
        // Pieces of 1 to 3 bytes split CR LF pairs across refills.
        for (std::size_t largest = 1; largest <= 3; ++largest) {
            ChunkedBuf buf(c.input, largest);
            std::istream pieces(&buf);
            EXPECT_EQ(ReadAll(pieces), c.lines);
        }
    }
}

TEST(ArchiveReadString, CrLfAcrossTheBufferBoundary) {
    // The CR is the last byte of the first 4096-byte refill and its LF the first of the next.
    const std::string first(CArchive::kBufferSize - 1, 'x');
    std::istringstream in(first + "\r\nnext\r\n");
    EXPECT_EQ(ReadAll(in), (std::vector<std::string>{first, "next"}));
}

TEST(ArchiveReadString, LongLineKeepsABoundedPrefixAndItsFullLength) {
    constexpr unsigned long long kLength = 64ull << 20;
    GeneratedBuf buf("", 'A', kLength, "\r\nAB");
    std::istream in(&buf);
    CArchive archive(in);
    CString line;
    ASSERT_TRUE(archive.ReadString(line));
    EXPECT_EQ(line, std::string(CArchive::kMaxLine, 'A'));
    EXPECT_EQ(archive.LineLength(), kLength);
    ASSERT_TRUE(archive.ReadString(line));
    EXPECT_EQ(line, "AB");
    EXPECT_EQ(archive.LineLength(), 2u);
    EXPECT_FALSE(archive.ReadString(line));
    EXPECT_FALSE(archive.Failed());
}

TEST(ArchiveReadString, ReadErrorIsReportedAfterTheLinesBeforeIt) {
    FailingBuf buf("11\n22");
    std::istream in(&buf);
    CArchive archive(in);
    CString line;
    ASSERT_TRUE(archive.ReadString(line));
    EXPECT_EQ(line, "11");
    // The second line has no end yet when the stream fails: it is not delivered.
    EXPECT_FALSE(archive.ReadString(line));
    EXPECT_TRUE(archive.Failed());
    EXPECT_FALSE(archive.ReadString(line));
}

TEST(ArchiveReadString, UnreadableFilesFail) {
    std::ifstream missing("/nonexistent/tavio/file");
    CArchive notOpened(missing);
    CString line;
    EXPECT_FALSE(notOpened.ReadString(line));
    EXPECT_TRUE(notOpened.Failed());

    // Opening a directory succeeds; reading it fails.
    std::ifstream directory(std::filesystem::temp_directory_path());
    CArchive unreadable(directory);
    EXPECT_FALSE(unreadable.ReadString(line));
    EXPECT_TRUE(unreadable.Failed());
}

TEST(ArchiveWriteString, WritesTheCharactersAsTheyAre) {
    std::ostringstream out;
    CArchive archive(out);
    EXPECT_TRUE(archive.IsStoring());
    EXPECT_FALSE(archive.IsLoading());
    archive.WriteString("62\r\n");
    archive.WriteString("A\0\nB"s);
    archive.WriteString("");
    archive.Flush();
    EXPECT_FALSE(archive.Failed());
    EXPECT_EQ(out.str(), "62\r\nA\0\nB"s);
    CString line = "kept";
    EXPECT_FALSE(archive.ReadString(line));  // a storing archive has no lines
}

TEST(ArchiveWriteString, WriteErrorsFail) {
    std::ofstream notOpened("/nonexistent/tavio/file");
    CArchive archive(notOpened);
    archive.WriteString("00\r\n");
    EXPECT_TRUE(archive.Failed());

    // A device like /dev/full, made in a folder of the test's own, takes the bytes into the
    // stream's buffer and fails when they are flushed.
    char dir[] = "/tmp/tavio-files-full-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string device = std::string(dir) + "/full";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        std::ofstream full(device);
        CArchive deviceFull(full);
        deviceFull.WriteString("00\r\n");
        deviceFull.Flush();
        EXPECT_TRUE(deviceFull.Failed());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
