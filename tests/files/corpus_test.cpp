// The fuzz target's kept corpus, run as regression cases: every file must pass the same checks
// as under the fuzzer.
#include <gtest/gtest.h>

#include "map_oracle.h"
#include "tests/corpus_replay.h"

namespace {

TEST(FuzzCorpus, EveryKeptInputPasses) {
    EXPECT_GT(tavio::test::ReplayCorpus(TAVIO_FILES_CORPUS, tavio::testing::CheckMemoryMapInput),
              0);
}

}  // namespace
