// The PLAN's own lines: random inputs from a printed seed that replays, a reference solution
// and `same`, hints, who sees a case, the programs' address notation, and `tavio check` on a
// PLAN.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_tavio.h"

namespace tavio::test {
namespace {

// The memory map of bytes from index 000, all else 00.
std::string MapOf(const std::vector<std::string>& bytes) {
    std::string map;
    for (std::size_t i = 0; i < 512; ++i)
        map += (i < bytes.size() ? bytes[i] : "00") + "\r\n";
    return map;
}

// A folder with the sum exercise: the teacher's reference, a correct and a hard-coded hand-in
// (it stores the sum of the fixed case, A0, whatever the inputs), and the PLAN.
class Exercise {
  public:
    Exercise() {
        char name[] = "/tmp/tavio-plan-XXXXXX";
        if (mkdtemp(name) != nullptr) m_path = name;
        const std::string correct = ReadFile(std::string(TAVIO_CLI_DATA "/class/correct.map"));
        Write("ref.map", correct);
        Write("correct.map", correct);
        Write("hardcoded.map", MapOf({"62", "A0", "75", "90", "0F"}));
        Write("sum.plan",
              "# The sum of (80) to (83) at (90), on fixed and on random inputs.\n"
              "reference ref.map\n"
              "limit 100000\n"
              "case fixed\n"
              "poke (80) 10 20 30 40\n"
              "run\n"
              "expect mem (90) A0\n"
              "say \"the sum of (80) to (83) goes to (90)\"\n"
              "case drawn hidden\n"
              "poke (80) random 4\n"
              "run\n"
              "expect mem (90) same\n"
              "say \"add all four bytes, whatever they hold\"\n"
              "case anything weight 2 after_due\n"
              "randomize data except (90)\n"
              "set IX random\n"
              "run\n"
              "expect mem (90) same\n"
              "expect unchanged 100 256 except 190\n");
    }
    ~Exercise() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_path + "/" + name, std::ios::binary) << text;
    }
    Outcome Run(std::vector<std::string> args) const {
        Redirect r;
        r.directory = m_path;
        return RunTavio(args, {}, r);
    }

  private:
    std::string m_path;
};

TEST(Plan, RandomInputsCatchAHardCodedAnswerThatFixedCasesPass) {
    Exercise e;
    const Outcome r = e.Run({"test", "sum.plan", "correct.map", "hardcoded.map", "--seed", "1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "correct.map: 3/3 passed, score 4/4, 204 phases\n"
              "hardcoded.map: 1/3 passed, score 1/4, 36 phases; drawn: mem 190 is A0, expected "
              "63 (hint: add all four bytes, whatever they hold); anything: mem 190 is A0, "
              "expected 1A\n"
              "2 files, 6 cases: 4 passed, 2 failed, 0 timeouts, 0 errors; seed 1\n");
}

std::string SeedOf(const std::string& report) {
    std::smatch m;
    const std::regex seed("; seed ([0-9]+)\n$");
    return std::regex_search(report, m, seed) ? m[1].str() : std::string();
}

TEST(Plan, TheSeedPrintedReplaysTheReportWhateverTheJobs) {
    Exercise e;
    const std::vector<std::string> files = {"hardcoded.map", "correct.map", "hardcoded.map",
                                            "correct.map"};
    std::vector<std::string> args = {"test", "sum.plan"};
    args.insert(args.end(), files.begin(), files.end());
    const Outcome first = e.Run(args);
    const std::string seed = SeedOf(first.out);
    ASSERT_FALSE(seed.empty()) << first.out;
    for (const char* jobs : {"1", "4"}) {
        std::vector<std::string> again = args;
        again.insert(again.end(), {"--seed", seed, "--jobs", jobs});
        EXPECT_EQ(e.Run(again).out, first.out) << jobs;
    }
    // Every format says the seed.
    const Outcome json =
        e.Run({"test", "sum.plan", "correct.map", "--seed", "42", "--format", "json"});
    EXPECT_NE(json.out.find("\"plan\":\"sum.plan\",\"seed\":42,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"load\":\"ok\",\"seed\":42,"), std::string::npos) << json.out;
    const Outcome csv =
        e.Run({"test", "sum.plan", "correct.map", "--seed", "42", "--format", "csv"});
    EXPECT_TRUE(csv.out.starts_with(
        "file,case,status,phases,message,score,points,max_points,seed\r\ncorrect.map,fixed,pass,"))
        << csv.out;
    EXPECT_NE(csv.out.find(",4/4,4,4,42\r\n"), std::string::npos);
    EXPECT_NE(e.Run({"test", "sum.plan", "correct.map", "--seed", "42", "--format", "tap"})
                  .out.find("# correct.map: score 4/4, seed 42\n"),
              std::string::npos);
    EXPECT_NE(e.Run({"test", "sum.plan", "correct.map", "--seed", "42", "--format", "junit"})
                  .out.find("<property name=\"seed\" value=\"42\"/>"),
              std::string::npos);
}

// Each student's own variant: from the hand-in's path, or from a text the platform gives (the
// same file name for everyone there), printed per file so that one hand-in replays alone.
TEST(Plan, PerHandInSeedsDifferAndReplay) {
    Exercise e;
    e.Write("a.map", ReadFile(std::string(TAVIO_CLI_DATA "/class/correct.map")));
    const Outcome r =
        e.Run({"test", "sum.plan", "correct.map", "a.map", "--seed", "5", "--seed-per-file"});
    std::smatch m;
    const std::regex line("correct.map: .*, seed ([0-9]+)\na.map: .*, seed ([0-9]+)\n");
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    EXPECT_NE(m[1].str(), m[2].str());
    EXPECT_EQ(r.status, 0);

    const auto seedFrom = [&e](const std::string& who) {
        const std::string out =
            e.Run({"test", "sum.plan", "hardcoded.map", "--seed", "5", "--seed-from", who}).out;
        std::smatch found;
        std::regex_search(out, found, std::regex(", seed ([0-9]+);"));
        return found[1].str();
    };
    EXPECT_EQ(seedFrom("s1234567"), seedFrom("s1234567"));
    EXPECT_NE(seedFrom("s1234567"), seedFrom("s7654321"));
    EXPECT_FALSE(seedFrom("s1234567").empty());
}

// Hints are shown only after a failed expectation; who sees a case travels with the result.
TEST(Plan, HintsAndVisibilityInTheJsonReport) {
    Exercise e;
    const Outcome r = e.Run({"test", "sum.plan", "hardcoded.map", "--seed", "1", "--json"});
    EXPECT_NE(r.out.find("\"case\":\"fixed\",\"status\":\"pass\",\"weight\":1,\"phases\":12,"
                         "\"halted\":true,\"visibility\":\"visible\",\"message\":\"\","
                         "\"hints\":[]"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"visibility\":\"hidden\",\"message\":\"mem 190 is A0, expected 63\","
                         "\"hints\":[\"add all four bytes, whatever they hold\"]"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"weight\":2,"), std::string::npos);
    EXPECT_NE(r.out.find("\"visibility\":\"after_due_date\""), std::string::npos);
}

TEST(Plan, AddressesInTheProgramsNotation) {
    const Outcome r = RunTavio({"exec", "-"},
                               "poke (80) 05 06\npoke [20] 0F\nmem (80) 2\n"
                               "mem [1F] 2\nexpect mem 180 05 06\n"
                               "expect unchanged (00) 16 except (80) (81)\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "05 06\n00 0F\n");
    const Outcome bad = RunTavio({"exec", "-"}, "poke (100) 05\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "tavio: -:1: address takes a hexadecimal index 0 to 1FF, (00) to (FF) for the data "
              "area or [00] to [FF] for the program area, not \"(100)\"\n");
}

TEST(Plan, BadPlanLinesAndAMissingReference) {
    Exercise e;
    struct Case {
        std::string plan;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"case a\nexpect mem (90) same\n",
         "tavio: p.plan:2: same compares with the reference: the PLAN needs a `reference FILE` "
         "line before its first case\n"},
        {"reference gone.map\ncase a\nrun\n",
         "tavio: reference gone.map: No such file or directory\n"},
        {"case a\nreference ref.map\n",
         "tavio: p.plan:2: reference belongs in the prologue, before the first case\n"},
        {"case a\nsay the sum\n",
         "tavio: p.plan:2: say needs its hint in double quotes, as in: say \"the sum goes to "
         "(90)\"\n"},
        {"case a secret\n",
         "tavio: p.plan:1: case needs one NAME, maybe a weight and who sees it, as in: case ramp "
         "weight 2 hidden\n"},
        {"case a\npoke (80) random 0\n",
         "tavio: p.plan:2: poke ADDR random takes a decimal count 1 to 128 from there, not "
         "\"0\"\n"},
        {"case a\nset QX random\n",
         "tavio: p.plan:2: unknown register \"QX\" (ACC IX PC MAR IR CF VF NF ZF)\n"},
    };
    for (const Case& c : cases) {
        e.Write("p.plan", c.plan);
        const Outcome r = e.Run({"test", "p.plan", "correct.map"});
        EXPECT_EQ(r.status, 2) << c.plan;
        EXPECT_EQ(r.err, c.err) << c.plan;
    }
}

TEST(Plan, CheckLintsAPlan) {
    Exercise e;
    e.Write("lint.plan",
            "case open\n"  // 1: visible, random and same
            "poke (80) random 4\n"
            "run\n"
            "expect mem (90) same\n"  // 4: no reference
            "case idle weight 0\n"    // 5: weighs 0, checks nothing
            "run\n"
            "case open\n"       // 7: a second "open"
            "frobnicate 3\n");  // 8: unknown command
    const Outcome r = e.Run({"check", "lint.plan", "sum.plan"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "lint.plan:1: error: case open is visible and compares random inputs with the "
              "reference: an exercise file cannot hold its answers (make it hidden, or its inputs "
              "fixed)\n"
              "lint.plan:4: error: same compares with the reference: the PLAN needs a `reference "
              "FILE` line before its first case\n"
              "lint.plan:5: warning: case idle weighs 0 and counts for nothing\n"
              "lint.plan:5: warning: case idle checks nothing\n"
              "lint.plan:7: warning: case open has the name of the case on line 1\n"
              "lint.plan:7: warning: case open checks nothing\n"
              "lint.plan:8: error: unknown command \"frobnicate\"\n")
        << r.err;
}

}  // namespace
}  // namespace tavio::test
