// tavio exec: the script language, run through the real executable.
#include <gtest/gtest.h>

#include "run_tavio.h"

namespace tavio::test {
namespace {

std::string State(const std::string& regs, const std::string& tail = "shift=00 halted=0") {
    return regs + " " + tail + "\n";
}

const std::string kZero = State("phase=0 PC=00 MAR=00 IR=00 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0");

TEST(Script, StepsThroughTheWorkedExample) {
    const Outcome r =
        RunTavio({"exec", "-"}, "load worked.map\nstate\nsp 4\nstate\nsp\nstate\nsi\nstate\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kZero + State("phase=4 PC=02 MAR=80 IR=65 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0") +
                         State("phase=0 PC=02 MAR=80 IR=65 ACC=7F IX=00 CF=0 VF=0 NF=0 ZF=0") +
                         State("phase=0 PC=10 MAR=03 IR=30 ACC=7F IX=00 CF=0 VF=0 NF=0 ZF=0"));
}

// Editing IR between phases: the next phases decode the new instruction.
TEST(Script, EditingIrBetweenPhases) {
    Outcome r = RunTavio({"exec", "edit_ir.tvs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, State("phase=3 PC=02 MAR=01 IR=30 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0") +
                         State("phase=0 PC=80 MAR=01 IR=30 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0"));

    // HLT put into IR before P2 halts; steps then change nothing until a reset, which keeps
    // memory, while allreset clears it.
    r = RunTavio({"exec"},
                 "load worked.map\nsp 2\nset IR 08\nsp\nstate\nsp 5\nsi 5\nrun\nstate\n"
                 "reset\nstate\nmem 0 4\nallreset\nmem 0 4\n");
    const std::string halted =
        State("phase=0 PC=01 MAR=00 IR=08 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0", "shift=00 halted=1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, halted + halted + kZero + "65 80 30 10\n00 00 00 00\n");
}

TEST(Script, RunSiAndMemoryOfTheSumProgram) {
    const Outcome r =
        RunTavio({"exec", "-"}, "load sum.map\nsi 3\nstate\nrun\nstate\nmem 190 1\nrun 5\nstate\n");
    EXPECT_EQ(r.status, 0);
    const std::string done =
        State("phase=0 PC=0D MAR=0C IR=0F ACC=17 IX=00 CF=0 VF=0 NF=0 ZF=1", "shift=00 halted=1");
    EXPECT_EQ(r.out, State("phase=0 PC=06 MAR=83 IR=B7 ACC=0A IX=04 CF=0 VF=0 NF=0 ZF=0") + done +
                         "17\n" + done);
}

TEST(Script, SetPokeAndMemLayout) {
    const Outcome r = RunTavio({"exec", "-"},
                               "set ACC 3C\nset cf 1\nset Ix 0xff\npoke 105 7F\npoke 0x1FF ff\n"
                               "state\nmem 100 8\nmem 0 17\nmem 1F0\nmem 1FF 0\nreset\nstate\n"
                               "mem 105 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, State("phase=0 PC=00 MAR=00 IR=00 ACC=3C IX=FF CF=1 VF=0 NF=0 ZF=0") +
                         "00 00 00 00 00 7F 00 00\n"
                         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n00\n"
                         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF\n" +
                         kZero + "7F\n");

    // mem alone: all 512 bytes, 32 lines of 16.
    const Outcome all = RunTavio({"exec", "-"}, "poke 1FF 0A\nmem\n");
    ASSERT_EQ(all.out.size(), 32u * 48u);
    EXPECT_EQ(all.out.substr(31 * 48), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0A\n");
}

TEST(Script, DisasmAndJsonState) {
    Outcome r = RunTavio({"exec", "-"}, "load sum.map\ndisasm\n");
    EXPECT_EQ(r.out, Fixture("sum.lst") + "\n");

    r = RunTavio({"--json", "exec", "-"}, "set MAR 80\nset ZF 1\nstate\n");
    EXPECT_EQ(r.out,
              "{\"phase\":0,\"PC\":0,\"MAR\":128,\"IR\":0,\"ACC\":0,\"IX\":0,\"CF\":0,\"VF\":0,"
              "\"NF\":0,\"ZF\":1,\"shift\":0,\"halted\":0,\"phases\":0}\n");
}

// Comments, blank lines, blanks around words, CR LF, any case, and a last line without LF.
TEST(Script, LayoutOfLines) {
    const Outcome r = RunTavio({"exec", "-"},
                               "# comment\r\n\r\n   \r\n  # indented comment\r\n\tSet acc 0X1f \r\n"
                               "STATE\r\nset  pc\t\t40\nstate");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, State("phase=0 PC=00 MAR=00 IR=00 ACC=1F IX=00 CF=0 VF=0 NF=0 ZF=0") +
                         State("phase=0 PC=40 MAR=00 IR=00 ACC=1F IX=00 CF=0 VF=0 NF=0 ZF=0"));
}

// A load resets first; a malformed file warns with its line, keeps what was read, goes on, and
// the script ends with status 3.
TEST(Script, MalformedLoadWarnsAndGoesOn) {
    const Outcome r =
        RunTavio({"exec", "-"}, "set ACC 5\npoke 1FF 1\nload bad.map\nmem 0 4\nmem 1FF\nstate\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "warning: bad.map:3: malformed memory map: line length 4 (2 or 5 expected)\n");
    EXPECT_EQ(r.out, "62 00 00 00\n00\n" + kZero);
}

// A script file can take the program from standard input; a script read from there cannot.
TEST(Script, LoadFromStandardInput) {
    Outcome r = RunTavio({"exec", "grade.tvs"}, Fixture("sum.map"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, State("phase=0 PC=0D MAR=0C IR=0F ACC=A0 IX=00 CF=0 VF=0 NF=0 ZF=1",
                           "shift=00 halted=1") +
                         "A0\n");

    r = RunTavio({"exec", "grade.tvs"}, "62\n00\n6A\n04 0\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "warning: standard input:4: malformed memory map: line length 4 (2 or 5 "
              "expected)\n");

    r = RunTavio({"exec"}, "state\nload -\nstate\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kZero);
    EXPECT_EQ(r.err, "tavio: -:2: load - reads standard input, which holds the script here\n");
}

// The first bad line: "tavio: SCRIPT:LINE: message" on standard error, status 2, nothing after
// it runs.
TEST(Script, BadLinesStopWithTheirLineNumber) {
    struct Case {
        std::string line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"frobnicate 1", "unknown command \"frobnicate\""},
        {"\x01\xff", "unknown command \"\\x01\\xFF\""},
        {"set XY 1", "unknown register \"XY\" (ACC IX PC MAR IR CF VF NF ZF)"},
        {"set phase 1", "unknown register \"phase\" (ACC IX PC MAR IR CF VF NF ZF)"},
        {"set ACC 100", "ACC takes a hexadecimal value 0 to FF, not \"100\""},
        {"set PC -1", "PC takes a hexadecimal value 0 to FF, not \"-1\""},
        {"set IR 0x", "IR takes a hexadecimal value 0 to FF, not \"0x\""},
        {"set MAR 1G", "MAR takes a hexadecimal value 0 to FF, not \"1G\""},
        {"set CF 2", "CF takes 0 or 1, not \"2\""},
        {"set ACC", "set needs NAME and HEX, as in: set ACC 7F"},
        {"set ACC 1 2", "set needs NAME and HEX, as in: set ACC 7F"},
        {"poke 200 00", "address takes a hexadecimal value 0 to 1FF, not \"200\""},
        {"poke 0 100", "value takes a hexadecimal value 0 to FF, not \"100\""},
        {"poke 0", "poke needs ADDR and HEX, as in: poke 180 05"},
        {"sp x", "sp takes a decimal count N, not \"x\""},
        {"sp -1", "sp takes a decimal count N, not \"-1\""},
        {"si 0x10", "si takes a decimal count N, not \"0x10\""},
        {"run 18446744073709551616", "run takes a decimal count N, not \"18446744073709551616\""},
        {"sp 1 2", "sp takes at most one count N"},
        {"reset 1", "reset takes no arguments"},
        {"allreset x", "allreset takes no arguments"},
        {"state now", "state takes no arguments"},
        {"disasm 0", "disasm takes no arguments"},
        {"mem 200", "address takes a hexadecimal value 0 to 1FF, not \"200\""},
        {"mem 100 257", "mem 100 257 runs past the end of memory (at most 256 bytes from there)"},
        {"mem 1FF 2", "mem 1FF 2 runs past the end of memory (at most 1 byte from there)"},
        {"mem 0 x", "mem takes a decimal COUNT, not \"x\""},
        {"mem 0 1 2", "mem takes at most ADDR and COUNT, as in: mem 180 16"},
        {"load", "load needs a PATH"},
        {"load  no such file.map ", "no such file.map: No such file or directory"},
        {std::string(5000, 'x'), "line longer than 4096 characters"},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio({"exec", "-"}, "# first\n\nstate\n" + c.line + "\nstate\n");
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.out, kZero) << c.line;
        EXPECT_EQ(r.err, "tavio: -:4: " + c.message + "\n") << c.line.substr(0, 40);
    }
}

}  // namespace
}  // namespace tavio::test
