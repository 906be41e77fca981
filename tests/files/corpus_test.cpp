// The fuzz target's kept corpus, run as regression cases: every file must pass the same checks
// as under the fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "map_oracle.h"

namespace {

TEST(FuzzCorpus, EveryKeptInputPasses) {
    const std::filesystem::path corpus = TAVIO_FILES_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string data(static_cast<std::size_t>(entry.file_size()), '\0');
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        ASSERT_TRUE(in) << entry.path();
        EXPECT_EQ(tavio::testing::CheckMemoryMapInput(data), "") << entry.path().filename();
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
