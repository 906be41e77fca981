// The assembler fuzz target's kept corpus, run as regression cases.
#include <gtest/gtest.h>

#include "assembler_check.h"
#include "tests/corpus_replay.h"

namespace {

TEST(AssemblerFuzzCorpus, EveryKeptInputPasses) {
    EXPECT_GT(
        tavio::test::ReplayCorpus(TAVIO_ASSEMBLER_CORPUS, tavio::testing::CheckAssemblerInput), 0);
}

}  // namespace
