// tavio run, disasm and normalize on real memory map files.
#include <gtest/gtest.h>

#include <sstream>

#include "run_tavio.h"

namespace tavio::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The sum program halts after 68 phases: ACC = 05 + 07 + 01 + 0A, PC one past the HLT at 0C.
const std::string kSumHalted =
    "phase=0 PC=0D MAR=0C IR=0F ACC=17 IX=00 CF=0 VF=0 NF=0 ZF=1 shift=00 halted=1\n";

TEST(Run, HaltingProgramExitsZeroWithTheFinalState) {
    const Outcome r = RunTavio({"run", "sum.map"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSumHalted);
    EXPECT_EQ(r.err, "");
}

// The limit counts phases: 68 is just enough to halt, 67 is not.
TEST(Run, PhaseLimitDecidesTheExitStatus) {
    Outcome r = RunTavio({"run", "sum.map", "--max-phases", "68"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSumHalted);

    r = RunTavio({"run", "--max-phases=67", "sum.map"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "phase=2 PC=0D MAR=0C IR=0F ACC=17 IX=00 CF=0 VF=0 NF=0 ZF=1 shift=00 halted=0\n");

    // A looping program reaches the default limit of 10000000 phases.
    r = RunTavio({"run", "worked.map"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 1u);
}

// --max-phases 0 runs no phase: the state right after loading, and status 1.
TEST(Run, ZeroPhasesPrintsTheLoadedState) {
    for (const bool trace : {false, true}) {
        std::vector<std::string> args = {"run", "sum.map", "--max-phases", "0"};
        if (trace) args.push_back("--trace");
        const Outcome r = RunTavio(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  "phase=0 PC=00 MAR=00 IR=00 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 "
                  "halted=0\n");
    }
}

// The worked example of the instruction cycle, one state line per phase.
TEST(Run, TraceOfTheWorkedExampleMatchesLineByLine) {
    const Outcome r = RunTavio({"run", "worked.map", "--trace", "--max-phases", "9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> got = Lines(r.out);
    const std::vector<std::string> want = Lines(Fixture("worked.trace"));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "phase " << i + 1;
}

// A halting trace ends with the halted state, printed once.
TEST(Run, TraceEndsAtTheHalt) {
    const Outcome r = RunTavio({"run", "sum.map", "--trace"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 68u);
    EXPECT_EQ(lines.back() + "\n", kSumHalted);
    EXPECT_NE(lines[66] + "\n", kSumHalted);
}

// --explain: every phase in the phase log's words, then the final state line.
TEST(Run, ExplainWritesEveryPhaseInWords) {
    Outcome r = RunTavio({"run", "worked.map", "--explain", "--max-phases", "12"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "00  LD ACC, (80)  P0  MAR ← PC = 00、PC ← PC + 1 = 01\n"
              "00  LD ACC, (80)  P1  IR ← [00] = 65\n"
              "00  LD ACC, (80)  P2  MAR ← PC = 01、PC ← PC + 1 = 02\n"
              "00  LD ACC, (80)  P3  MAR ← 80\n"
              "00  LD ACC, (80)  P4  ACC ← (80) = 7F\n"
              "02  BA 10  P0  MAR ← PC = 02、PC ← PC + 1 = 03\n"
              "02  BA 10  P1  IR ← [02] = 30\n"
              "02  BA 10  P2  MAR ← PC = 03、PC ← PC + 1 = 04\n"
              "02  BA 10  P3  PC ← 10 (BA 成立)\n"
              "10  NOP  P0  MAR ← PC = 10、PC ← PC + 1 = 11\n"
              "10  NOP  P1  IR ← [10] = 00\n"
              "10  NOP  P2  なし\n"
              "phase=0 PC=11 MAR=10 IR=00 ACC=7F IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 halted=0\n");

    // An opcode whose listing has no instruction is named by what it does; a halt ends it.
    r = RunTavio({"run", "-", "--explain"}, "62\n5B\n70\n20\n0F\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[7], "02  ST ACC, [20] (74 と同じ)  P3  MAR ← 20");
    EXPECT_EQ(lines[8], "02  ST ACC, [20] (74 と同じ)  P4  [20] ← ACC = 5B");
    EXPECT_EQ(lines[11], "04  HLT  P2  停止 (HLT)");
    EXPECT_EQ(lines[12],
              "phase=0 PC=05 MAR=04 IR=0F ACC=5B IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 halted=1");

    r = RunTavio({"--json", "run", "worked.map", "--explain", "--max-phases", "2"});
    EXPECT_EQ(r.out,
              "{\"address\":0,\"opcode\":101,\"instruction\":\"LD ACC, (80)\",\"phase\":0,"
              "\"words\":\"MAR ← PC = 00、PC ← PC + 1 = 01\"}\n"
              "{\"address\":0,\"opcode\":101,\"instruction\":\"LD ACC, (80)\",\"phase\":1,"
              "\"words\":\"IR ← [00] = 65\"}\n"
              "{\"phase\":2,\"PC\":1,\"MAR\":0,\"IR\":101,\"ACC\":0,\"IX\":0,\"CF\":0,"
              "\"VF\":0,\"NF\":0,\"ZF\":0,\"shift\":0,\"halted\":0,\"phases\":2}\n");

    r = RunTavio({"run", "worked.map", "--explain", "--trace"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavio: --trace and --explain cannot be used together (see tavio --help)\n");
}

TEST(Run, JsonStateLines) {
    Outcome r = RunTavio({"--json", "run", "sum.map"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\"phase\":0,\"PC\":13,\"MAR\":12,\"IR\":15,\"ACC\":23,\"IX\":0,\"CF\":0,\"VF\":0,"
              "\"NF\":0,\"ZF\":1,\"shift\":0,\"halted\":1,\"phases\":68}\n");

    r = RunTavio({"--json", "run", "worked.map", "--trace", "--max-phases", "5"});
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4],
              "{\"phase\":0,\"PC\":2,\"MAR\":128,\"IR\":101,\"ACC\":127,\"IX\":0,\"CF\":0,"
              "\"VF\":0,\"NF\":0,\"ZF\":0,\"shift\":0,\"halted\":0,\"phases\":5}");
}

// "-" reads the memory map from standard input; CR LF line ends load like LF.
TEST(Run, StandardInputAndCrLf) {
    const Outcome r = RunTavio({"run", "-"},
                               "62\r\n00\r\n6A 04\r\nB7 7F\r\nAA 01\r\n31 04\r\n75 90\r\n0F\r\n"
                               "#\r\n180 05\r\n181 07\r\n182 01\r\n183 0A\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSumHalted);
}

TEST(Disasm, ListingByteForByte) {
    const Outcome r = RunTavio({"disasm", "sum.map"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Fixture("sum.lst"));  // no line end after the closing HLT
    EXPECT_EQ(r.err, "");
}

TEST(Normalize, WritesThe2048ByteMapAndReadsItBack) {
    const Outcome r = RunTavio({"normalize", "sum.map"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 2048u);
    std::string want;
    const char* program[] = {"62", "00", "6A", "04", "B7", "7F", "AA",
                             "01", "31", "04", "75", "90", "0F"};
    for (int i = 0; i < 512; ++i) {
        std::string byte = "00";
        if (i < 13) byte = program[i];
        if (i >= 0x180 && i <= 0x183)
            byte = std::vector<std::string>{"05", "07", "01",
                                            "0A"}[static_cast<std::size_t>(i - 0x180)];
        want += byte + "\r\n";
    }
    EXPECT_EQ(r.out, want);

    // The normalized map is a map too: it normalizes to itself and lists the same program.
    EXPECT_EQ(RunTavio({"normalize", "-"}, r.out).out, r.out);
    EXPECT_EQ(RunTavio({"disasm", "-"}, r.out).out, Fixture("sum.lst"));
}

}  // namespace
}  // namespace tavio::test
