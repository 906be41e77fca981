// The script fuzz target's kept corpus, replayed: every file passes the fuzzer's checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script_check.h"

namespace {

TEST(ScriptFuzzCorpus, EveryKeptInputPasses) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TAVIO_SCRIPT_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(tavio::testing::CheckScriptInput(text.str()), "") << entry.path();
        ++n;
    }
    EXPECT_GE(n, 10u);
}

}  // namespace
