// What a failed write leaves (nothing partial), how long a FIFO is waited for, and the memory
// that large input may cost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "run_tavio.h"

namespace tavio::test {
namespace {

class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/tavio-bounds-test-XXXXXX";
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

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A write that fails half way (here at the file-size limit) keeps the old file whole and makes
// no new one, for `asm -o` and `test --output` alike; the message is the one of any write error.
TEST(Bounds, FailedWriteLeavesNothingPartial) {
    TempDir dir;
    const std::string map = dir.File("t.map");
    ASSERT_EQ(RunTavio({"asm", "tour.tas", "-o", map}).status, 0);
    const std::string old = Read(map);
    ASSERT_EQ(old.size(), 2048u);
    Redirect limited;
    limited.fileSizeLimit = 1024;
    Outcome o = RunTavio({"asm", "sum.lst", "-o", map}, {}, limited);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: " + map + ": File too large\n");
    EXPECT_EQ(Read(map), old);
    o = RunTavio({"asm", "tour.tas", "-o", dir.File("new.map")}, {}, limited);
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(Exists(dir.File("new.map")));

    const std::string report = dir.File("report.txt");
    std::ofstream(report) << "the old report\n";
    Redirect tiny;
    tiny.fileSizeLimit = 200;  // room for the message, not for the report
    o = RunTavio(
        {"test", "class/sum.plan", "class/correct.map", "--format", "junit", "--output", report},
        {}, tiny);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: " + report + ": File too large\n");
    EXPECT_EQ(Read(report), "the old report\n");
    // A device is written where it is.
    EXPECT_EQ(RunTavio({"asm", "tour.tas", "-o", "/dev/null"}).status, 0);
}

// A FIFO that no reader opens is given up after 10 seconds, as on the reading side.
TEST(Bounds, FifoWithoutReaderIsGivenUp) {
    TempDir dir;
    const std::string fifo = dir.File("f");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto asmRun = std::async(std::launch::async, [&] {
        return RunTavio({"asm", "tour.tas", "-o", fifo});
    });
    auto testRun = std::async(std::launch::async, [&] {
        return RunTavio({"test", "class/sum.plan", "class/correct.map", "--output", fifo});
    });
    const std::string message =
        "tavio: " + fifo + ": no reader opened the FIFO within 10 seconds\n";
    const Outcome a = asmRun.get();
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.err, message);
    const Outcome t = testRun.get();
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err, message);
}

// Large input costs bounded memory, and what does not fit is a message and status 2, never an
// abort.
TEST(Bounds, LargeInputInBoundedMemory) {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    TempDir dir;
    const std::string lines = dir.File("nl.map");
    std::ofstream(lines) << std::string(20000000, '\n');
    Redirect small;
    small.addressSpaceLimit = 150L << 20;
    Outcome o = RunTavio({"check", lines}, {}, small);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, lines +
                         ":1: error: empty line: malformed memory map: line length 0 (2 or 5 "
                         "expected)\n");
    o = RunTavio({"test", "class/sum.plan", lines, "--strict"}, {}, small);
    EXPECT_EQ(o.status, 3);

    // One line of 16 MiB: its message shows the start of it and its length.
    o = RunTavio({"check", "/dev/zero"}, {}, small);
    EXPECT_EQ(o.status, 3);
    EXPECT_LT(o.out.size(), 1000u);
    EXPECT_NE(o.out.find("\\x00\"... (16777216 bytes): malformed memory map"), std::string::npos)
        << o.out;

    // A million warned lines: each note is written as it is found, none kept.
    const std::string warned = dir.File("warned.map");
    {
        std::ofstream map(warned);
        map << "#\n00 0F\n";
        for (int i = 0; i < 1000000; ++i)
            map << "1 2  \n";
    }
    const std::string notes = dir.File("notes.txt");
    std::ofstream(notes).flush();
    Redirect toFile = small;
    toFile.addressSpaceLimit = 80L << 20;
    toFile.stdoutPath = notes;
    o = RunTavio({"check", warned}, {}, toFile);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    {
        std::ifstream written(notes);
        std::string line, last;
        long count = 0;
        while (std::getline(written, line)) {
            if (line.find("ends in a blank") == std::string::npos) continue;
            ++count;
            last = line;
        }
        EXPECT_EQ(count, 1000000);
        EXPECT_EQ(last, warned + ":1000002: warning: \"1 2  \" ends in a blank");
    }

    const std::string names = dir.File("eq.tas");
    {
        std::ofstream source(names);
        for (int i = 0; i < 1000000; ++i)
            source << 'L' << i << " EQU 1\n";
    }
    Redirect smaller;
    smaller.addressSpaceLimit = 100L << 20;
    o = RunTavio({"asm", names, "-o", "/dev/null"}, {}, smaller);
    EXPECT_TRUE(o.status == 0 || (o.status == 2 && o.err == "tavio: out of memory\n"))
        << o.status << " " << o.err;
}

// `tavio test` holds a PLAN in at most twice its size and 32 MB whatever it is made of: one
// case of many expectations, passing or failing, a PLAN of nothing but `case` lines, `same`
// lines that each compare 512 bytes with the reference. Checked as address space, which
// bounds what can be resident, with one job (no thread stacks), and tighter than the bound
// (8 MB beside twice the size, not 32) so that PLANs of a few MB show it.
TEST(Bounds, PlanOfAnyShapeInTwiceItsSizeAndThirtyTwoMegabytes) {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    TempDir dir;
    constexpr std::size_t kMB = 1u << 20u;
    const struct {
        const char* shape;
        std::size_t size;
        std::string head, line;
        int status;
        std::string summary;
    } shapes[] = {
        {"expectations that hold", 4 * kMB, "case big\npoke (80) 10 20 30 40\nrun\n",
         "expect mem (90) A0\n", 0, "1 file, 1 case: 1 passed, 0 failed"},
        {"expectations that fail", 4 * kMB, "case big\npoke (80) 10 20 30 40\nrun\n",
         "expect mem (90) A1\n", 1, "1 file, 1 case: 0 passed, 1 failed"},
        {"only case lines", 4 * kMB, "", "case x\n", 0,
         "1 file, 599186 cases: 599186 passed, 0 failed"},
        {"same lines", 1 * kMB, "reference correct.map\ncase big\npoke (80) 10 20 30 40\nrun\n",
         "expect mem 0 same 512\n", 0, "1 file, 1 case: 1 passed, 0 failed"},
    };
    // The reference of the `same` lines, beside the PLAN.
    std::ofstream(dir.File("correct.map"), std::ios::binary)
        << Read(std::string(TAVIO_CLI_DATA) + "/class/correct.map");
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        const std::string plan = dir.File("big.plan");
        {
            std::ofstream out(plan, std::ios::binary);
            out << s.head;
            for (std::size_t n = s.head.size(); n + s.line.size() <= s.size; n += s.line.size())
                out << s.line;
        }
        Redirect limited;
        limited.addressSpaceLimit = static_cast<long>(2 * s.size + 8 * kMB);
        const Outcome o = RunTavio({"test", plan, "class/correct.map", "--jobs", "1"}, {}, limited);
        EXPECT_EQ(o.status, s.status) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_NE(o.out.find(s.summary), std::string::npos) << o.out.substr(0, 300);
    }
}

}  // namespace
}  // namespace tavio::test

namespace tavio::test {
namespace {

// An output error (2) does not hide a file that could not be graded or a malformed map (3).
TEST(Bounds, HighestStatusWins) {
    Outcome o = RunTavio({"test", "class/sum.plan", "class/empty.map", "--output", "/dev/full"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "tavio: /dev/full: No space left on device\n");
    o = RunTavio({"check", "class/malformed.map"}, {}, ToFile("/dev/full"));
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "tavio: cannot write standard output: No space left on device\n");
}

}  // namespace
}  // namespace tavio::test
