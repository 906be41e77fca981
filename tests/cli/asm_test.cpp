// tavio asm, and assembler source read by run, disasm, normalize and a script's load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "run_tavio.h"

namespace tavio::test {
namespace {

// The memory map of bytes from index 000, all else 00: 512 lines of two digits and CR LF.
std::string MapOf(const std::vector<std::string>& bytes) {
    std::string map;
    for (std::size_t i = 0; i < 512; ++i)
        map += (i < bytes.size() ? bytes[i] : "00") + "\r\n";
    return map;
}

const std::vector<std::string> kTourBytes = {"62", "05", "75", "80", "6A", "03", "B2", "01",
                                             "AA", "01", "31", "06", "75", "81", "0F"};

const std::string kTourHalted =
    "phase=0 PC=0F MAR=0E IR=0F ACC=08 IX=00 CF=0 VF=0 NF=0 ZF=1 shift=00 halted=1\n";

// A folder of its own for the files a test writes.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/tavio-asm-test-XXXXXX";
        if (mkdtemp(name) != nullptr) m_path = name;
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Asm, WritesTheMemoryMap) {
    Outcome r = RunTavio({"asm", "tour.tas"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, MapOf(kTourBytes));

    // To a file with -o, standard output left empty; from standard input.
    TempDir dir;
    r = RunTavio({"asm", "tour.tas", "-o", dir.File("tour.map")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read(dir.File("tour.map")), MapOf(kTourBytes));
    r = RunTavio({"asm", "-", "--output=" + dir.File("stdin.map")}, Fixture("tour.tas"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Read(dir.File("stdin.map")), MapOf(kTourBytes));
}

TEST(Asm, ListingOfTheResult) {
    const Outcome r = RunTavio({"asm", "--listing", "tour.tas"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "*** TAVIO Assembler\n*** Disassembled by TAVIO Emulator Ver.1.10\n\n"
              "00 :   62 05      LD       ACC,   05\n"
              "02 :   75 80      ST       ACC,   (80)\n"
              "04 :   6A 03      LD       IX ,   03\n"
              "06 :   B2 01      ADD      ACC,   01\n"
              "08 :   AA 01      SUB      IX ,   01\n"
              "0A :   31 06      BNZ      06\n"
              "0C :   75 81      ST       ACC,   (81)\n"
              "0E :   0F         HLT");
    // The listing assembles back to the same memory.
    TempDir dir;
    Write(dir.File("tour.lst"), r.out);
    const Outcome again = RunTavio({"normalize", "--source", dir.File("tour.lst")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, MapOf(kTourBytes));
}

// Every error, each with its line and a caret under its column; exit 3 and no output.
TEST(Asm, ErrorsWithTheLineAndACaret) {
    TempDir dir;
    const Outcome r = RunTavio({"asm", "errors.tas", "-o", dir.File("out.map")});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tavio: errors.tas:2:5: error: NOWHERE is not defined\n"
              "BNZ NOWHERE\n"
              "    ^~~~~~~\n"
              "tavio: errors.tas:3:15: error: expected \")\"\n"
              "\"\\tLD ACC, (IX+5\"\n"
              "                ^\n"
              "tavio: errors.tas:4:9: warning: [90] stores into the program area; the data area "
              "is written (90)\n"
              "ST ACC, [90]\n"
              "        ^~~~\n");
    EXPECT_NE(access(dir.File("out.map").c_str(), F_OK), 0);
}

// Characters count as one column each; the caret stands under wide characters and escapes.
TEST(Asm, CaretUnderWideAndEscapedText) {
    const Outcome r = RunTavio({"asm", "-"}, "ＬＤ　ＡＣＣ，　＠\nDB 1 \x01\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "tavio: standard input:1:9: error: unexpected character \"＠\"\n"
              "ＬＤ　ＡＣＣ，　＠\n"
              "                ^~\n"
              "tavio: standard input:2:6: error: unexpected character \"\\x01\"\n"
              "\"DB 1 \\x01\"\n"
              "      ^~~~\n");
}

TEST(Asm, WarningsStillAssemble) {
    const Outcome r = RunTavio({"asm", "warning.asm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, MapOf({"62", "05", "74", "90", "0F"}));
    EXPECT_EQ(r.err,
              "tavio: warning.asm:2:9: warning: [90] stores into the program area; the data area "
              "is written (90)\nST ACC, [90]\n        ^~~~\n");
}

// A valid program of 120 stores into the program area assembles: each is a warning, and the
// warnings past 100 are counted in the last line.
TEST(Asm, ManyWarningsStillAssemble) {
    TempDir dir;
    std::string source;
    for (int i = 0; i < 120; ++i)
        source += "ST ACC, [90]\n";
    Write(dir.File("stores.tas"), source + "HLT\n");
    const Outcome r = RunTavio({"asm", dir.File("stores.tas"), "-o", dir.File("stores.map")});
    EXPECT_EQ(r.status, 0);
    const std::string last =
        "tavio: " + dir.File("stores.tas") + ":101:9: warning: and 20 more warnings\n";
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(Read(dir.File("stores.map")).substr(0xF0 * 4, 4), "0F\r\n");
}

// The byte-order mark of the first line does not count toward its 4096 bytes, read from a
// file as much as from the window.
TEST(Asm, ByteOrderMarkIsNoPartOfTheFirstLine) {
    TempDir dir;
    Write(dir.File("mark.tas"), "\xEF\xBB\xBF;" + std::string(4095, 'x') + "\r\nHLT\n");
    const Outcome r = RunTavio({"asm", dir.File("mark.tas"), "-o", dir.File("mark.map")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Asm, UsageAndFileErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"asm"}, "tavio: asm takes one SRC (see tavio --help)\n"},
        {{"asm", "tour.tas", "errors.tas"}, "tavio: asm takes one SRC (see tavio --help)\n"},
        {{"asm", "tour.tas", "-o"}, "tavio: -o needs a file name MAP (see tavio --help)\n"},
        {{"asm", "tour.tas", "--trace"},
         "tavio: unknown option \"--trace\" for asm (see tavio --help)\n"},
        {{"asm", "missing.tas"}, "tavio: missing.tas: No such file or directory\n"},
        {{"asm", "tour.tas", "-o", "/nonexistent/out.map"},
         "tavio: /nonexistent/out.map: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// A FIFO that no writer opens: the files library's reason, after its time limit, not the
// system's text for ETIMEDOUT.
TEST(Asm, FifoWithoutWriterSaysSo) {
    TempDir dir;
    const std::string fifo = dir.File("src.tas");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Outcome r = RunTavio({"asm", fifo});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: " + fifo + ": no writer opened the FIFO within 10 seconds\n");
    EXPECT_EQ(r.out, "");
}

// A line of a gigabyte is refused after reading a bounded part of it.
TEST(Asm, EndlessLineIsAnError) {
    const Outcome r = RunTavio({"asm", "/dev/zero"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "tavio: /dev/zero:1:1: error: line longer than 4096 bytes; the source is read no "
              "further\n");
}

// run, disasm and normalize read source for names ending in .tas or .asm, or with --source.
TEST(SourceLoad, CommandsReadSource) {
    Outcome r = RunTavio({"run", "tour.tas"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTourHalted);
    EXPECT_EQ(r.err, "");

    r = RunTavio({"normalize", "tour.tas"});
    EXPECT_EQ(r.out, MapOf(kTourBytes));
    r = RunTavio({"disasm", "tour.tas"});
    EXPECT_EQ(r.out, RunTavio({"asm", "--listing", "tour.tas"}).out);

    // Any other name is a memory map unless --source says otherwise.
    r = RunTavio({"run", "tour.src"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("tavio: tour.src:1: malformed memory map", 0), 0u) << r.err;
    r = RunTavio({"run", "--source", "tour.src"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTourHalted);
    r = RunTavio({"run", "-", "--source"}, Fixture("tour.tas"));
    EXPECT_EQ(r.out, kTourHalted);

    // --map reads a .tas name as a memory map.
    TempDir dir;
    Write(dir.File("map.tas"), MapOf(kTourBytes));
    r = RunTavio({"run", "--map", dir.File("map.tas")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTourHalted);
    r = RunTavio({"run", dir.File("map.tas")});
    EXPECT_EQ(r.status, 2);
}

// A source with errors loads nothing: its diagnostics, then the malformed-map status.
TEST(SourceLoad, SourceWithErrorsLoadsNothing) {
    const Outcome r = RunTavio({"run", "errors.tas"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tavio: errors.tas:2:5: error: NOWHERE is not defined\n"),
              std::string::npos);
    EXPECT_TRUE(r.err.ends_with("tavio: errors.tas: 2 errors in the source; nothing loaded\n"))
        << r.err;
}

// With --json every message of the assembler is a JSON object with a "type", for asm, run and
// a script's load alike.
TEST(SourceLoad, JsonDiagnostics) {
    const std::string errors =
        "{\"type\":\"error\",\"file\":\"errors.tas\",\"line\":2,\"column\":5,\"message\":"
        "\"NOWHERE is not defined\"}\n"
        "{\"type\":\"error\",\"file\":\"errors.tas\",\"line\":3,\"column\":15,\"message\":"
        "\"expected \\\")\\\"\"}\n"
        "{\"type\":\"warning\",\"file\":\"errors.tas\",\"line\":4,\"column\":9,\"message\":"
        "\"[90] stores into the program area; the data area is written (90)\"}\n";
    Outcome r = RunTavio({"asm", "errors.tas", "--json"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, errors);
    r = RunTavio({"--json", "run", "errors.tas"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, errors +
                         "{\"type\":\"error\",\"message\":\"errors.tas: 2 errors in the source; "
                         "nothing loaded\"}\n");
    r = RunTavio({"--json", "exec", "-"}, "load errors.tas\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.starts_with(errors)) << r.err;
    r = RunTavio({"--json", "asm", "no-such.tas"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "{\"type\":\"error\",\"message\":\"no-such.tas: No such file or directory\"}\n");
}

// tavio check assembles a source and reports its diagnostics as notes, by the exit table.
TEST(SourceLoad, CheckReadsSource) {
    Outcome r = RunTavio({"check", "errors.tas"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "errors.tas:2:5: error: NOWHERE is not defined\n"
              "errors.tas:3:15: error: expected \")\"\n"
              "errors.tas:4:9: warning: [90] stores into the program area; the data area is "
              "written (90)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunTavio({"check", "tour.tas"}).status, 0);
    EXPECT_EQ(RunTavio({"check", "--source", "tour.src"}).status, 0);
    EXPECT_EQ(RunTavio({"check", "warning.asm"}).status, 0);
    EXPECT_EQ(RunTavio({"check", "--strict", "warning.asm"}).status, 1);
    r = RunTavio({"check", "class/empty.tas"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "class/empty.tas: error: empty file\n");
    // --map reads it as a map, which it is not.
    EXPECT_EQ(RunTavio({"check", "--map", "tour.tas"}).status, 3);
}

// A script's load: by the name, or as `load source PATH` and `load map PATH`.
TEST(SourceLoad, ScriptLoad) {
    Outcome r = RunTavio({"exec", "-"}, "load tour.tas\nrun\nstate\nmem 180 2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTourHalted + "05 08\n");

    r = RunTavio({"exec", "-"}, "load source tour.src\nrun\nstate\n");
    EXPECT_EQ(r.out, kTourHalted);

    // A source with errors leaves memory as the reset left it.
    r = RunTavio({"exec", "-"}, "poke 0 0F\nload errors.tas\nmem 0 2\n");
    EXPECT_EQ(r.out, "00 00\n");
    EXPECT_NE(r.err.find("errors.tas:2:5: error: NOWHERE is not defined"), std::string::npos);

    // load - is a map unless it says source.
    TempDir dir;
    Write(dir.File("script"), "load source -\nrun\nstate\n");
    r = RunTavio({"exec", dir.File("script")}, Fixture("tour.tas"));
    EXPECT_EQ(r.out, kTourHalted);
    Write(dir.File("script"), "load -\nrun\nstate\n");
    r = RunTavio({"exec", dir.File("script")}, MapOf(kTourBytes));
    EXPECT_EQ(r.out, kTourHalted);
    Write(dir.File("map.tas"), MapOf(kTourBytes));
    r = RunTavio({"exec", "-"}, "load map " + dir.File("map.tas") + "\nrun\nstate\n");
    EXPECT_EQ(r.out, kTourHalted);
}

}  // namespace
}  // namespace tavio::test
