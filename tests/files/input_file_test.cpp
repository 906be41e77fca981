// The command line's input: a memory map read through InputFile as `tavio run` reads it, with a
// byte-order mark, from a FIFO whose writer comes late or never.
#include "grade/input_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <thread>

#include <gtest/gtest.h>

#include "files/archive.h"
#include "files/memory_map.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, so fixed names such as "fifo" and "stream" cannot clash
// between test processes that run at the same time.
class InputFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs this writable string and not a
        // constant; dir is taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "tavio-input-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

TEST_F(InputFileTest, AByteOrderMarkIsNoPartOfTheFirstLine) {
    const fs::path path = dir / "notepad.map";
    {
        std::ofstream out(path, std::ios::binary);
        // The literal is in two parts because a hex escape runs on over every hex digit that
        // follows: "\xBF62" would be one escape.
        out << "\xEF\xBB\xBF"
               "62\r\n05\r\n0F\r\n";
    }
    tavio::grade::InputFile file(path.string());
    ASSERT_TRUE(file.IsOpen());
    std::istream in(&file);
    CArchive archive(in);
    std::uint8_t memory[512] = {};
    EXPECT_EQ(tavio::LoadMemoryMap(archive, memory).status, tavio::LoadStatus::Complete);
    EXPECT_EQ(memory[0], 0x62);
    EXPECT_EQ(memory[1], 0x05);
    EXPECT_EQ(memory[2], 0x0F);
    // Were the mark left in, the first line would have five characters and store two bytes, and 0F
    // would land here at index 3.
    EXPECT_EQ(memory[3], 0x00);
}

TEST_F(InputFileTest, ScriptLinesAfterAByteOrderMark) {
    const fs::path path = dir / "script.tvs";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF"
               "step 3\n";
    }
    tavio::grade::InputFile file(path.string());
    // A script's reader skips the mark itself before its first ReadLine; the map test above makes
    // no such call.
    EXPECT_TRUE(file.SkipByteOrderMark());
    std::string line;
    ASSERT_TRUE(file.ReadLine(line, 4096));
    EXPECT_EQ(line, "step 3");
}

// `tavio run FIFO` without a writer: after 10 seconds a message that says so and status 2,
// instead of a wait without end.
TEST_F(InputFileTest, AFifoWithoutWriterGivesUpAfterTenSeconds) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(channel[1], STDERR_FILENO);
        ::close(channel[0]);
        ::execl(TAVIO_CLI_PATH, TAVIO_CLI_PATH, "run", fifo.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string err;
    char buffer[256];
    // The loop ends when the last write end of the pipe closes, which is why the parent closes its
    // own copy first. Otherwise read would wait forever after the child's exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(err, "tavio: " + fifo.string() + ": no writer opened the FIFO within 10 seconds\n");
    // The clock started before the fork, so program start counts too; the upper bound leaves five
    // seconds for it.
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(15));
}

// Input of any length is read as it comes, in bounded memory: 64 MiB of address lines through
// a FIFO load while the reader's resident memory grows by far less than that.
TEST_F(InputFileTest, EndlessInputIsReadInBoundedMemory) {
    const fs::path fifo = dir / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        tavio::grade::InputFile file(fifo.string());
        std::istream in(&file);
        CArchive archive(in);
        std::uint8_t memory[512] = {};
        const auto result = tavio::LoadMemoryMap(archive, memory);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long grownMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
        // A failure exits with 10 plus the growth capped at 100, so 110 at most, which fits the 8
        // bits of an exit status.
        const bool ok = result.status == tavio::LoadStatus::Complete && memory[0x1FF] == 0xAB &&
                        file.Error() == 0 && grownMiB < 32;
        ::_exit(ok ? 0 : static_cast<int>(std::min(grownMiB, 100L)) + 10);
    }
    // Opening for writing blocks until the child has opened the FIFO for reading, so the two need
    // no other signal.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The separator comes first because "1FF AB" has six characters, a length that the sequential
    // section rejects.
    ASSERT_EQ(::write(writer, "#\n", 2), 2);
    std::string block;
    while (block.size() < (1u << 20))
        block += "1FF AB\n";
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(::write(writer, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::close(writer);
    // The reader sees the end of its input only after the close above, so waiting before it would
    // hang.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + MiB grown, or 11 and up for a wrong load";
}

}  // namespace
