// The script fuzz target's kept corpus, replayed: every file passes the fuzzer's checks.
#include <gtest/gtest.h>

#include "script_check.h"
#include "tests/corpus_replay.h"

namespace {

TEST(ScriptFuzzCorpus, EveryKeptInputPasses) {
    EXPECT_GE(tavio::test::ReplayCorpus(TAVIO_SCRIPT_CORPUS, tavio::testing::CheckScriptInput), 10);
}

}  // namespace
