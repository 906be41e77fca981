// The grade fuzz target's kept corpus, replayed: every file passes the fuzzer's checks.
#include <gtest/gtest.h>

#include "grade_check.h"
#include "tests/corpus_replay.h"

namespace {

TEST(GradeFuzzCorpus, EveryKeptInputPasses) {
    EXPECT_GE(tavio::test::ReplayCorpus(TAVIO_GRADE_CORPUS,
                                        [](const std::string& data) {
                                            return tavio::testing::CheckGradeInput(data,
                                                                                   TAVIO_SUM_PLAN);
                                        }),
              4);
}

}  // namespace
