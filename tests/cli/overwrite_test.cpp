// No command writes over a file it reads: asm -o, test --output and standard output redirected
// into an input are refused with status 2, naming both, and the input keeps its bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run_tavio.h"

namespace tavio::test {
namespace {

TEST(NoOverwrite, CommandsRefuseToWriteTheirOwnInput) {
    char name[] = "/tmp/tavio-overwrite-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    const std::string data = TAVIO_CLI_DATA;
    std::system(("cp " + data + "/tour.tas " + data + "/class/sum.plan " + data +
                 "/class/correct.map '" + dir + "'")
                    .c_str());
    ASSERT_EQ(symlink("tour.tas", (dir + "/link.tas").c_str()), 0);
    ASSERT_EQ(link((dir + "/sum.plan").c_str(), (dir + "/hard.plan").c_str()), 0);
    const std::string source = ReadFile(dir + "/tour.tas");
    const std::string plan = ReadFile(dir + "/sum.plan");
    const std::string map = ReadFile(dir + "/correct.map");
    ASSERT_FALSE(source.empty());

    struct Case {
        std::vector<std::string> args;
        std::string stdoutTo;  // standard output into this file of the folder
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"asm", "tour.tas", "-o", "tour.tas"},
         "",
         "tavio: tour.tas is the same file as the input tour.tas"},
        {{"asm", "tour.tas", "--output=link.tas"},
         "",
         "tavio: link.tas is the same file as the input tour.tas"},
        {{"asm", "tour.tas"},
         "tour.tas",
         "tavio: standard output is the same file as the input tour.tas"},
        {{"test", "sum.plan", "correct.map", "--output", "sum.plan"},
         "",
         "tavio: sum.plan is the same file as the input sum.plan"},
        {{"test", "sum.plan", "correct.map", "--output", "hard.plan"},
         "",
         "tavio: hard.plan is the same file as the input sum.plan"},
        {{"test", "sum.plan", "correct.map", "--output", "correct.map"},
         "",
         "tavio: correct.map is the same file as the input correct.map"},
        {{"test", "sum.plan", "correct.map"},
         "sum.plan",
         "tavio: standard output is the same file as the input sum.plan"},
        {{"normalize", "correct.map"},
         "correct.map",
         "tavio: standard output is the same file as the input correct.map"},
        {{"disasm", "correct.map"},
         "correct.map",
         "tavio: standard output is the same file as the input correct.map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Redirect r;
        r.directory = dir;
        if (!c.stdoutTo.empty()) r.stdoutPath = dir + "/" + c.stdoutTo;
        const Outcome o = RunTavio(c.args, {}, r);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, c.message + ": nothing was written, so that the input stays as it was\n");
        EXPECT_EQ(ReadFile(dir + "/tour.tas"), source);
        EXPECT_EQ(ReadFile(dir + "/sum.plan"), plan);
        EXPECT_EQ(ReadFile(dir + "/correct.map"), map);
    }
    // Another output is written as before.
    Redirect r;
    r.directory = dir;
    EXPECT_EQ(RunTavio({"asm", "tour.tas", "-o", "tour.map"}, {}, r).status, 0);
    EXPECT_EQ(RunTavio({"test", "sum.plan", "correct.map", "--output", "report.txt"}, {}, r).status,
              0);
    EXPECT_NE(ReadFile(dir + "/report.txt"), "");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace tavio::test
