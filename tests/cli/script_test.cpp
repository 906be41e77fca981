// tavio exec: the script language, run through the real executable.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "grade/script.h"
#include "run_tavio.h"

namespace tavio::test {
namespace {

// Builds one expected state line. The default tail suits a machine that has not halted; for a
// halted one the caller passes the tail.
std::string State(const std::string& regs, const std::string& tail = "shift=00 halted=0") {
    return regs + " " + tail + "\n";
}

// The state line before anything is set or run, and again after a reset or a load.
const std::string kZero = State("phase=0 PC=00 MAR=00 IR=00 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0");

// sp 4 runs P0 to P3 of LD ACC, (80): MAR already holds 80 but ACC is still 00. A bare sp runs one
// phase, P4, which loads 7F and returns phase to 0. si then runs the whole of BA 10, so PC becomes
// 10 while MAR keeps 03, the address of the operand.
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
    // In the first state P0 to P2 are done and IR holds 30 (BA). P3 therefore jumps: the byte at
    // MAR=01, which is 80, goes to PC.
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
    // After sp 2 the fetch is done, with PC=01 and MAR=00, so P2 is the first phase to act on the
    // edited IR. Opcode 08 halts there just as the 0F of sum.map does. The line appears twice
    // because sp, si and run leave a halted machine as it is.
    const std::string halted =
        State("phase=0 PC=01 MAR=00 IR=08 ACC=00 IX=00 CF=0 VF=0 NF=0 ZF=0", "shift=00 halted=1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, halted + halted + kZero + "65 80 30 10\n00 00 00 00\n");
}

// The first three instructions put 00 in ACC and 04 in IX, then add the byte at 7F + 04 = 83 of
// the data area, which is index 183 and holds 0A. The finished sum is 0A + 01 + 07 + 05 = 17 in
// hexadecimal, stored at index 190. The last run 5 finds the machine halted and changes nothing.
TEST(Script, RunSiAndMemoryOfTheSumProgram) {
    const Outcome r =
        RunTavio({"exec", "-"}, "load sum.map\nsi 3\nstate\nrun\nstate\nmem 190 1\nrun 5\nstate\n");
    EXPECT_EQ(r.status, 0);
    const std::string done =
        State("phase=0 PC=0D MAR=0C IR=0F ACC=17 IX=00 CF=0 VF=0 NF=0 ZF=1", "shift=00 halted=1");
    EXPECT_EQ(r.out, State("phase=0 PC=06 MAR=83 IR=B7 ACC=0A IX=04 CF=0 VF=0 NF=0 ZF=0") + done +
                         "17\n" + done);
}

// Values and addresses are hexadecimal, with or without 0x, while the COUNT of mem is decimal, so
// mem 0 17 prints a line of 16 bytes and a line of one. mem 1FF 0 prints nothing, not even a line
// end. The last mem shows that reset clears registers and flags but leaves the poked 7F in place.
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
    // Each line takes 48 characters: 16 bytes of two digits, 15 blanks between them and the line
    // end. The last line starts at 31 * 48 and ends with index 1FF.
    ASSERT_EQ(all.out.size(), 32u * 48u);
    EXPECT_EQ(all.out.substr(31 * 48), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0A\n");
}

// The listing fixture has no final line end, and exec adds one, unlike tavio disasm. In JSON the
// registers are decimal, so MAR 80 reads 128, and phases stays 0 because set runs no phase.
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

    // exec without a path reads the script from standard input too, and messages call it -. The
    // refused load counts as a bad line: the state before it is printed, the one after it is not.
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
    // 18446744073709551616 is 2^64, one more than 64 bits can count. Memory has 512 bytes, so 256
    // are left from address 100 and one from 1FF. Unprintable bytes appear in messages as escapes.
    // The path of load is the rest of the line: inner blanks stay, those at both ends go. A path
    // that cannot be opened is a bad line as well.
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
        {"poke 200 00",
         "address takes a hexadecimal index 0 to 1FF, (00) to (FF) for the data area or [00] to "
         "[FF] for the program area, not \"200\""},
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
        {"mem 200",
         "address takes a hexadecimal index 0 to 1FF, (00) to (FF) for the data area or [00] to "
         "[FF] for the program area, not \"200\""},
        {"mem 100 257", "mem 100 257 runs past the end of memory (at most 256 bytes from there)"},
        {"mem 1FF 2", "mem 1FF 2 runs past the end of memory (at most 1 byte from there)"},
        {"mem 0 x", "mem takes a decimal COUNT, not \"x\""},
        {"mem 0 1 2", "mem takes at most ADDR and COUNT, as in: mem 180 16"},
        {"load", "load needs a PATH"},
        {"load  no such file.map ", "no such file.map: No such file or directory"},
        {std::string(5000, 'x'), "line longer than 4096 characters"},
    };
    for (const Case& c : cases) {
        // The comment and the blank line count too, which puts the tested line at number 4.
        const Outcome r = RunTavio({"exec", "-"}, "# first\n\nstate\n" + c.line + "\nstate\n");
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.out, kZero) << c.line;
        EXPECT_EQ(r.err, "tavio: -:4: " + c.message + "\n") << c.line.substr(0, 40);
    }
}

}  // namespace
}  // namespace tavio::test

namespace tavio::test {
namespace {

// Every kind of expectation, holding and failing: a failure is one FAIL line on standard
// output, with the case in brackets once one is named, and the script goes on; status 1.
// `unchanged` compares with memory as it was when the last run, sp or si began.
TEST(Script, ExpectationsReportWhatTheyGot) {
    // The poked data sums to 01 + 02 + 03 + 04 = 0A. phases adds up across commands: 3 from sp and
    // 65 from run make 68, which meets the first bound and misses the second. For unchanged, run
    // replaced the snapshot that sp 3 took; since then index 190 is the only change in the data
    // area, so leaving that address out makes the check hold.
    const Outcome r = RunTavio({"exec", "-"},
                               "load sum.map\n"
                               "poke 180 1 2 3 4\n"
                               "sp 3\n"
                               "expect phase 3\n"
                               "expect phase 0\n"
                               "case adds\n"
                               "run\n"
                               "expect halted\n"
                               "expect running\n"
                               "expect ACC 0A\n"
                               "expect ACC 0B\n"
                               "expect zf 0\n"
                               "expect mem 190 0A 00\n"
                               "expect mem 18F 01 0A\n"
                               "expect phases <= 68\n"
                               "expect phases <= 67\n"
                               "expect unchanged 100 256 except 190\n"
                               "expect unchanged 100 256\n"
                               "case wide\n"
                               "allreset\n"
                               "poke 0 B5 80 30 00\n"
                               "poke 180 01 01 01 01 01 01 01 01 01 01 01\n"
                               "expect unchanged 0 512\n"
                               "set IR B5\n"
                               "poke 0 B5 00 75 80 75 81 75 82 75 83 75 84 75 85 75 86 75 87 75 "
                               "88 75 89 30 02\n"
                               "run 200\n"
                               "expect running\n"
                               "expect unchanged 180 16\n"
                               "expect unchanged 180 16 except 180 181 182\n"
                               "expect mem 180 01 01 01 01 01 01 01 01 01 01\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // In case wide, the first unchanged check still compares with memory at the start of the adds
    // run, because allreset and poke take no new snapshot: 13 program bytes and 10 data bytes
    // differ, so 8 are listed and 15 counted. The later run 200 takes a new one. Its loop stores
    // ACC, which is 00, to (80) up to (89), so 10 bytes change; with three left out, the remaining
    // 7 fit in the list without a count.
    EXPECT_EQ(r.out,
              "FAIL -:5: expect phase 0: got 3\n"
              "FAIL -:9 [adds]: expect running: got halted\n"
              "FAIL -:11 [adds]: expect ACC 0B: got 0A\n"
              "FAIL -:12 [adds]: expect zf 0: got 1\n"
              "FAIL -:14 [adds]: expect mem 18F 01 0A: got 00 0A\n"
              "FAIL -:16 [adds]: expect phases <= 67: got 68\n"
              "FAIL -:18 [adds]: expect unchanged 100 256: got 190 00->0A\n"
              "FAIL -:23 [wide]: expect unchanged 0 512: got 000 62->B5, 001 00->80, 002 6A->30, "
              "003 04->00, 004 B7->00, 005 7F->00, 006 AA->00, 007 01->00 and 15 more\n"
              "FAIL -:28 [wide]: expect unchanged 180 16: got 180 01->00, 181 01->00, 182 "
              "01->00, 183 01->00, 184 01->00, 185 01->00, 186 01->00, 187 01->00 and 2 more\n"
              "FAIL -:29 [wide]: expect unchanged 180 16 except 180 181 182: got 183 01->00, 184 "
              "01->00, 185 01->00, 186 01->00, 187 01->00, 188 01->00, 189 01->00\n"
              "FAIL -:30 [wide]: expect mem 180 01 01 01 01 01 01 01 01 01 01: got 00 00 00 00 "
              "00 00 00 00 00 00\n");
}

// Where several statuses apply the highest wins: a malformed load (3) over a failed
// expectation (1); a bad line (2) ends the script at once.
TEST(Script, ExitStatusTable) {
    struct Case {
        std::string script;
        int status;
    };
    // A failed expectation gives 1 but does not stop the script, so a later malformed load can
    // raise the status to 3. After frobnicate the load of bad.map never runs, which is why that
    // script ends with 2 and not 3. In the last script the malformed load has already set 3 before
    // the missing file ends it.
    const std::vector<Case> cases = {
        {"load sum.map\nrun\nexpect halted\n", 0},
        {"load sum.map\nexpect halted\n", 1},
        {"load bad.map\n", 3},
        {"load bad.map\nexpect halted\n", 3},
        {"expect halted\nload bad.map\nexpect halted\n", 3},
        {"load class/empty.map\n", 3},
        {"load class/empty.tas\n", 3},  // an empty source is an empty file too
        {"expect halted\nfrobnicate\nload bad.map\n", 2},
        {"load bad.map\nload no-such.map\n", 3},  // the highest wins
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio({"exec", "-"}, c.script);
        EXPECT_EQ(r.status, c.status) << c.script;
    }
    const Outcome empty = RunTavio({"exec", "-"}, "load class/empty.map\nstate\n");
    EXPECT_EQ(empty.err, "warning: class/empty.map: empty file (loaded as all zeros)\n");
    EXPECT_EQ(empty.out, kZero);
    // run, disasm and normalize load an empty file as all zeros too, with the same warning.
    const Outcome run = RunTavio({"run", "class/empty.map", "--max-phases", "0"});
    // The 1 comes from stopping at the phase limit without a halt. Under run the warning does not
    // raise the status to 3 as it does in a script.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "warning: class/empty.map: empty file (loaded as all zeros)\n");
    EXPECT_EQ(run.out, kZero);
    const Outcome source = RunTavio({"run", "class/empty.tas", "--max-phases", "0"});
    EXPECT_EQ(source.status, 1);
    EXPECT_EQ(source.err, "warning: class/empty.tas: empty file (loaded as all zeros)\n");
}

// A second `load -` loads what standard input gave the first time, and reload repeats the
// last load with the bytes it read then, warning again where the first one warned.
TEST(Script, LoadAgainAndReload) {
    Outcome r = RunTavio({"exec", "replay.tvs"}, Fixture("sum.map"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "17\n17\n62 00\n17\n");

    // poke 0 FF changes the first byte, and reload brings back 62 from the kept bytes, so the
    // warning appears twice with the same position.
    r = RunTavio({"exec", "-"}, "load bad.map\npoke 0 FF\nreload\nmem 0 1\n");
    EXPECT_EQ(r.status, 3);
    const std::string warning =
        "warning: bad.map:3: malformed memory map: line length 4 (2 or 5 expected)\n";
    EXPECT_EQ(r.err, warning + warning);
    EXPECT_EQ(r.out, "62\n");

    r = RunTavio({"exec", "-"}, "reload\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: -:1: reload needs an earlier load\n");
}

// The new words' own errors.
TEST(Script, NewWordsRefuseBadArguments) {
    struct Case {
        std::string line;
        std::string message;
    };
    // The end of memory is checked for the whole range: two bytes from 1FF do not fit, whether
    // poked or compared. Addresses after except must be valid as well.
    const std::vector<Case> cases = {
        {"poke 1FF 1 2", "poke 1FF 1 2 runs past the end of memory (at most 1 byte from there)"},
        {"poke 100 1 x", "value takes a hexadecimal value 0 to FF, not \"x\""},
        {"expect",
         "expect needs what to check: halted, running, a register, phase, mem, "
         "unchanged or phases"},
        {"expect halted now", "expect halted takes nothing more"},
        {"expect XY 1",
         "unknown expectation \"XY\" (halted running ACC IX PC MAR IR CF VF NF ZF "
         "phase mem unchanged phases)"},
        {"expect ACC", "expect ACC needs one value, as in: expect ACC 7F"},
        {"expect CF 2", "CF takes 0 or 1, not \"2\""},
        {"expect mem 190", "expect mem needs ADDR and HEX, as in: expect mem 190 88"},
        {"expect unchanged 100",
         "expect unchanged needs ADDR COUNT [except ADDR ...], as in: "
         "expect unchanged 100 256 except 190"},
        {"expect unchanged 1FF 2",
         "expect unchanged 1FF 2 runs past the end of memory (at most 1 "
         "byte from there)"},
        {"expect unchanged 100 2 except 200",
         "address takes a hexadecimal index 0 to 1FF, (00) to (FF) for the data area or [00] to "
         "[FF] for the program area, not \"200\""},
        {"expect phases < 5", "expect phases needs <= N, as in: expect phases <= 1000"},
        {"case", "case needs one NAME and maybe a weight, as in: case ramp weight 2"},
        {"case a weight", "case needs one NAME and maybe a weight, as in: case ramp weight 2"},
        {"limit", "limit needs a count N, as in: limit 100000"},
        {"limit 0x10", "limit takes a decimal count N, not \"0x10\""},
        {"reload now", "reload takes no arguments"},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio({"exec", "-"}, "state\n" + c.line + "\nstate\n");
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.out, kZero) << c.line;
        EXPECT_EQ(r.err, "tavio: -:2: " + c.message + "\n") << c.line;
    }
}

// `limit` sets the default of run; an explicit count still wins.
TEST(Script, LimitSetsTheDefaultOfRun) {
    // Each pass of the loop takes 9 phases and adds 3 to ACC. limit 9 allows one pass, giving 03;
    // run 18 adds two more, giving 09, where the limit would have stopped it at 06. The status is
    // 0 although the machine never halted: in a script, running out of phases is no failure unless
    // an expect says so.
    const Outcome r =
        RunTavio({"exec", "-"}, "load loop.map\nlimit 9\nrun\nstate\nrun 18\nstate\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, State("phase=0 PC=00 MAR=03 IR=30 ACC=03 IX=00 CF=0 VF=0 NF=0 ZF=0") +
                         State("phase=0 PC=00 MAR=03 IR=30 ACC=09 IX=00 CF=0 VF=0 NF=0 ZF=0"));
}

// With --json (anywhere), mem output, failures, warnings and errors are JSON objects with a
// "type"; state objects keep their keys with "phases" last.
TEST(Script, JsonObjectsForEverything) {
    const Outcome r = RunTavio({"exec", "-", "--json"},
                               "load bad.map\nmem 0 2\nsp 2\nstate\nexpect ACC 1\nload x\n");
    EXPECT_EQ(r.status, 3);  // the malformed load outranks the bad one
    // Addresses and bytes are decimal numbers (62 hexadecimal is 98), but got keeps the text of
    // the plain FAIL line, two hexadecimal digits.
    EXPECT_EQ(r.out,
              "{\"type\":\"mem\",\"address\":0,\"bytes\":[98,0]}\n"
              "{\"phase\":2,\"PC\":1,\"MAR\":0,\"IR\":98,\"ACC\":0,\"IX\":0,\"CF\":0,\"VF\":0,"
              "\"NF\":0,\"ZF\":0,\"shift\":0,\"halted\":0,\"phases\":2}\n"
              "{\"type\":\"fail\",\"script\":\"-\",\"line\":5,\"expectation\":\"expect ACC 1\","
              "\"got\":\"00\"}\n");
    EXPECT_EQ(r.err,
              "{\"type\":\"warning\",\"message\":\"bad.map:3: malformed memory map: line length 4 "
              "(2 or 5 expected)\"}\n"
              "{\"type\":\"error\",\"script\":\"-\",\"line\":6,\"message\":\"x: No such file or "
              "directory\"}\n");
}

}  // namespace
}  // namespace tavio::test

namespace tavio::test {
namespace {

// The help of `tavio help exec` is the table of commands the parser reads: every command word
// it lists is one the parser knows, and the list is the language's commands.
TEST(Script, HelpListsTheCommandsTheParserKnows) {
    const Outcome r = RunTavio({"help", "exec"});
    ASSERT_EQ(r.status, 0);
    // The section between these two phrases holds the command table. The assertions must come
    // before substr, which throws when from is npos.
    const std::size_t from = r.out.find("Script commands");
    const std::size_t to = r.out.find("HEX and ADDR are");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::vector<std::string> words;
    std::istringstream section(r.out.substr(from, to - from));
    for (std::string line; std::getline(section, line);) {
        // Only lines indented by exactly two blanks start an entry; deeper ones are skipped as
        // continuation text.
        if (line.size() < 3 || line[0] != ' ' || line[1] != ' ' || line[2] == ' ') continue;
        const std::string word = line.substr(2, line.find(' ', 2) - 2);
        // A command with several usage lines in a row is kept once; a repeat further down would
        // stay and fail the comparison.
        if (words.empty() || words.back() != word) words.push_back(word);
        grade::Command command;
        std::string error;
        // The usage line itself goes to the parser, placeholders and all. Other errors are
        // accepted, since a placeholder need not be a valid value; the check is only that the
        // command word is known.
        grade::ParseLine(line.substr(2), command, error);
        EXPECT_EQ(error.find("unknown command"), std::string::npos) << line;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"load", "reload", "set", "poke", "sp", "si", "run",
                                               "reset", "allreset", "state", "mem", "disasm",
                                               "expect", "case", "limit"}));
}

}  // namespace
}  // namespace tavio::test
