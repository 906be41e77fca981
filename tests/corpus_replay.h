// Replays a fuzz target's kept corpus as regression cases: every regular file of the folder must
// pass `check` (the same checks the fuzzer makes, an empty string when they hold).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavio::test {

// The number of files replayed; fails the test when the folder is missing or a file unreadable.
template <class Check>
int ReplayCorpus(const std::filesystem::path& corpus, Check check) {
    EXPECT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    if (!std::filesystem::is_directory(corpus)) return 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string data(static_cast<std::size_t>(entry.file_size()), '\0');
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        EXPECT_TRUE(in) << entry.path();
        EXPECT_EQ(check(data), "") << entry.path().filename();
        ++files;
    }
    return files;
}

}  // namespace tavio::test
