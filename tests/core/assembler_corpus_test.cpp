// The assembler fuzz target's kept corpus, run as regression cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assembler_check.h"

namespace {

TEST(AssemblerFuzzCorpus, EveryKeptInputPasses) {
    const std::filesystem::path corpus = TAVIO_ASSEMBLER_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string data(static_cast<std::size_t>(entry.file_size()), '\0');
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        ASSERT_TRUE(in) << entry.path();
        EXPECT_EQ(tavio::testing::CheckAssemblerInput(data), "") << entry.path().filename();
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
