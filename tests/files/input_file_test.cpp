// The command line's input: a memory map read through InputFile as `tavio run` reads it, with a
// byte-order mark, from a FIFO whose writer comes late or never.
#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class InputFileTest : public testing::Test {
  protected:
    void SetUp() override {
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
        out << "\xEF\xBB\xBF"
               "62\r\n05\r\n0F\r\n";
    }
    tavio::cli::InputFile file(path.string());
    ASSERT_TRUE(file.IsOpen());
    std::istream in(&file);
    CArchive archive(in);
    std::uint8_t memory[512] = {};
    EXPECT_EQ(tavio::LoadMemoryMap(archive, memory).status, tavio::LoadStatus::Complete);
    EXPECT_EQ(memory[0], 0x62);
    EXPECT_EQ(memory[1], 0x05);
    EXPECT_EQ(memory[2], 0x0F);
    EXPECT_EQ(memory[3], 0x00);
}

TEST_F(InputFileTest, ScriptLinesAfterAByteOrderMark) {
    const fs::path path = dir / "script.tvs";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF"
               "step 3\n";
    }
    tavio::cli::InputFile file(path.string());
    EXPECT_TRUE(file.SkipByteOrderMark());
    std::string line;
    ASSERT_TRUE(file.ReadLine(line, 4096));
    EXPECT_EQ(line, "step 3");
}

// No writer within the limit: a message that says so, instead of a wait without end.
TEST_F(InputFileTest, AFifoWithoutWriterGivesUpAfterTenSeconds) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const auto start = std::chrono::steady_clock::now();
    tavio::cli::InputFile file(fifo.string());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.ErrorMessage(), fifo.string() + ": no writer opened the FIFO within 10 seconds");
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(15));
}

}  // namespace
