// The exercise file: made from the teacher's PLAN with the visible cases only, each `same`
// written out from the reference, readable by a person; `tavio test` grades with it and says
// that the hidden cases are not in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tavio.h"

namespace tavio::test {
namespace {

class Folder {
  public:
    Folder() {
        char name[] = "/tmp/tavio-exercise-XXXXXX";
        if (mkdtemp(name) != nullptr) m_path = name;
    }
    ~Folder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_path + "/" + name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const { return ReadFile(m_path + "/" + name); }
    Outcome Run(const std::vector<std::string>& args) const {
        Redirect r;
        r.directory = m_path;
        return RunTavio(args, {}, r);
    }

  private:
    std::string m_path;
};

const std::string kPlan =
    "reference ref.map\n"
    "limit 100000\n"
    "case ramp\n"
    "poke (80) 10 20 30 40\n"
    "run\n"
    "expect mem (90) same\n"
    "say \"(80) から (83) の合計を (90) へ\"\n"
    "case small weight 2\n"
    "poke (80) 1 2 3 4\n"
    "run\n"
    "expect ACC same\n"
    "case drawn hidden\n"
    "poke (80) random 4\n"
    "run\n"
    "expect mem (90) same\n";

TEST(Exercise, TheFileHoldsTheVisibleCasesWithTheReferencesValues) {
    Folder f;
    f.Write("ref.map", ReadFile(std::string(TAVIO_CLI_DATA "/class/correct.map")));
    f.Write("correct.map", ReadFile(std::string(TAVIO_CLI_DATA "/class/correct.map")));
    f.Write("sum.plan", kPlan);
    f.Write("task.md", "# 合計\n(80) から (83) の 4 バイトを足して (90) に置く。\n---\n");
    f.Write("start.tas", "; ここに書く\n        HLT\n");
    Outcome r = f.Run({"exercise", "sum.plan", "--title", "合計", "--task", "task.md", "--starter",
                       "start.tas", "--output", "sum.tavx"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(f.Read("sum.tavx"),
              "TAVIO exercise 1\n"
              "title: 合計\n"
              "hidden cases: 1\n"
              "--- task\n"
              "# 合計\n"
              "(80) から (83) の 4 バイトを足して (90) に置く。\n"
              "\\---\n"
              "--- starter\n"
              "; ここに書く\n"
              "        HLT\n"
              "--- plan\n"
              "limit 100000\n"
              "case ramp\n"
              "poke (80) 10 20 30 40\n"
              "run\n"
              "expect mem 190 A0\n"
              "say \"(80) から (83) の合計を (90) へ\"\n"
              "case small weight 2\n"
              "poke (80) 1 2 3 4\n"
              "run\n"
              "expect ACC 0A\n");

    // Graded with the exercise file: the visible cases, and a line that says so.
    r = f.Run({"test", "sum.tavx", "correct.map"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "correct.map: 2/2 passed, score 3/3, 136 phases\n"
              "1 file, 2 cases: 2 passed, 0 failed, 0 timeouts, 0 errors\n"
              "sum.tavx is an exercise file: only its visible cases were run; the teacher's PLAN "
              "adds 1 hidden case\n");
    // tavio check reads it as the PLAN it is, not as a memory map.
    r = f.Run({"check", "sum.tavx"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    // The exercise file is never an output of its own inputs.
    r = f.Run({"exercise", "sum.plan", "--title", "x", "--task", "task.md", "--starter",
               "start.tas", "--output", "sum.plan"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(f.Read("sum.plan"), kPlan);
}

TEST(Exercise, AVisibleRandomCaseWithSameIsRefused) {
    Folder f;
    f.Write("ref.map", ReadFile(std::string(TAVIO_CLI_DATA "/class/correct.map")));
    f.Write("p.plan",
            "reference ref.map\ncase open\npoke (80) random 4\nrun\nexpect mem (90) same\n");
    f.Write("t.md", "x\n");
    f.Write("s.tas", "HLT\n");
    const Outcome r = f.Run({"exercise", "p.plan", "--title", "x", "--task", "t.md", "--starter",
                             "s.tas", "--output", "p.tavx"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tavio: p.plan: case open is visible and compares random inputs with the reference: "
              "its answers cannot be written into the exercise (make it hidden, or its inputs "
              "fixed)\n");
}

}  // namespace
}  // namespace tavio::test
