// The command line itself: help, version, usage errors, unreadable files, output errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>

#include "run_tavio.h"

namespace tavio::test {
namespace {

TEST(CommandLine, HelpGoesToStandardOutputAndSucceeds) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--json", "--help"}, {"help"}, {"--help", "--json"}}) {
        const Outcome r = RunTavio(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_TRUE(r.out.starts_with("Usage: tavio [--json] COMMAND")) << r.out;
        for (const char* word :
             {"run FILE", "disasm FILE", "normalize FILE", "exec [SCRIPT|-]", "test PLAN FILE...",
              "check [--strict] FILE...", "load PATH", "set NAME HEX", "poke ADDR HEX",
              "mem [ADDR [COUNT]]", "expect unchanged ADDR COUNT", "Exit status"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        }
        EXPECT_EQ(r.err, "");
    }
}

// One command's help: its usage line, its own text and the exit-status table, and nothing of
// the other commands.
TEST(CommandLine, CommandHelpShowsThatCommandOnly) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;
        std::string absent;
    };
    const std::vector<Case> cases = {
        {{"run", "--help"},
         "Usage: tavio [--json] run FILE [--max-phases N] [--trace | --explain]\n",
         "SCRIPT|-"},
        {{"help", "run"},
         "Usage: tavio [--json] run FILE [--max-phases N] [--trace | --explain]\n",
         "SCRIPT|-"},
        {{"exec", "-h"}, "Usage: tavio [--json] exec [SCRIPT|-]\n", "normalize FILE"},
        {{"help", "test"}, "Usage: tavio [--json] test PLAN FILE...", "check [--strict]"},
        {{"check", "x.map", "--help"},
         "Usage: tavio [--json] check [--strict] FILE...\n",
         "--format"},
        {{"--json", "help", "disasm"}, "Usage: tavio [--json] disasm FILE\n", "512-line"},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio(c.args);
        EXPECT_EQ(r.status, 0) << c.usage;
        EXPECT_TRUE(r.out.starts_with(c.usage)) << r.out;
        EXPECT_NE(r.out.find("Exit status"), std::string::npos) << c.usage;
        EXPECT_EQ(r.out.find(c.absent), std::string::npos) << c.usage;
        EXPECT_EQ(r.err, "");
    }
    const Outcome r = RunTavio({"help", "frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: unknown command \"frobnicate\" (see tavio --help)\n");
}

TEST(CommandLine, VersionIsOneLine) {
    const Outcome r = RunTavio({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tavio (TAVIO Emulator) " TAVIO_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// Every usage error: status 2, nothing on standard output, one line on standard error.
TEST(CommandLine, UsageErrorsExitTwoWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string see = " (see tavio --help)\n";
    const std::vector<Case> cases = {
        {{}, "tavio: missing command" + see},
        {{"--json"}, "{\"type\":\"error\",\"message\":\"missing command (see tavio --help)\"}\n"},
        {{"go", "sum.map"}, "tavio: unknown command \"go\"" + see},
        {{"--verbose", "run", "sum.map"}, "tavio: unknown option \"--verbose\"" + see},
        {{"run"}, "tavio: run takes one FILE" + see},
        {{"run", "sum.map", "worked.map"}, "tavio: run takes one FILE" + see},
        {{"disasm"}, "tavio: disasm takes one FILE" + see},
        {{"normalize", "a", "b"}, "tavio: normalize takes one FILE" + see},
        {{"exec", "a", "b"}, "tavio: exec takes at most one SCRIPT" + see},
        {{"run", "sum.map", "--max-phases"}, "tavio: --max-phases needs a count N" + see},
        {{"run", "sum.map", "--max-phases", "1e6"},
         "tavio: --max-phases takes a decimal count, not \"1e6\"" + see},
        {{"run", "sum.map", "--max-phases=-1"},
         "tavio: --max-phases takes a decimal count, not \"-1\"" + see},
        {{"run", "sum.map", "--max-phases", "18446744073709551616"},
         "tavio: --max-phases takes a decimal count, not \"18446744073709551616\"" + see},
        {{"\x1b[2J"}, "tavio: unknown command \"\\x1B[2J\"" + see},
        {{"disasm", "--trace", "sum.map"}, "tavio: unknown option \"--trace\" for disasm" + see},
        {{"normalize", "sum.map", "--max-phases", "5"},
         "tavio: unknown option \"--max-phases\" for normalize" + see},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio(c.args);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

// A file that cannot be opened or read names itself and the system's reason, for every command.
TEST(CommandLine, UnreadableFilesExitTwoWithTheSystemReason) {
    for (const char* command : {"run", "disasm", "normalize", "exec"}) {
        Outcome r = RunTavio({command, "no-such.map"});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavio: no-such.map: No such file or directory\n") << command;

        r = RunTavio({command, "."});  // opens, then fails to read
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavio: .: Is a directory\n") << command;
    }
}

TEST(CommandLine, MalformedMapNamesFileAndLine) {
    for (const char* command : {"run", "disasm", "normalize"}) {
        const Outcome r = RunTavio({command, "bad.map"});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err,
                  "tavio: bad.map:3: malformed memory map: line length 4 (2 or 5 expected)\n");
    }
}

// "--" ends the options, so a file whose name starts with "-" can be given.
TEST(CommandLine, DoubleDashEndsOptions) {
    const Outcome r = RunTavio({"run", "--", "-no-such"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: -no-such: No such file or directory\n");
}

// A character device of the memory driver (/dev/full: every write fails with ENOSPC;
// /dev/zero: endless NUL bytes), made in a folder of the test's own: the test touches no path
// outside it.
class Device {
  public:
    Device(const char* name, unsigned minor) {
        char dir[] = "/tmp/tavio-cli-device-XXXXXX";
        if (::mkdtemp(dir) == nullptr) return;
        m_dir = dir;
        const std::string path = m_dir + "/" + name;
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, minor)) == 0) m_path = path;
    }
    ~Device() {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    const std::string& Path() const { return m_path; }  // empty where mknod is not permitted

  private:
    std::string m_dir, m_path;
};

TEST(CommandLine, FailedOutputIsReportedNotLost) {
    const Device full("full", 7);
    if (full.Path().empty()) GTEST_SKIP() << "mknod of a full device is not permitted here";
    const Outcome r = RunTavio({"normalize", "sum.map"}, {}, ToFile(full.Path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: cannot write standard output: No space left on device\n");

    // A trace stops at the first failed write instead of running on to its limit.
    const Outcome t = RunTavio({"run", "worked.map", "--trace", "--max-phases", "1000000000000"},
                               {}, ToFile(full.Path()));
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.err, "tavio: cannot write standard output: No space left on device\n");
}

// Endless input without a line end: a script line and a map line are refused once they are too
// long, without waiting for an end that never comes.
TEST(CommandLine, EndlessLineEndsAtOnce) {
    const Device zero("zero", 5);
    if (zero.Path().empty()) GTEST_SKIP() << "mknod of a zero device is not permitted here";
    Outcome r = RunTavio({"exec", zero.Path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: " + zero.Path() + ":1: line longer than 4096 characters\n");

    r = RunTavio({"run", zero.Path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavio: " + zero.Path() +
                         ":1: malformed memory map: line length over 5 (2 or 5 expected)\n");
}

}  // namespace
}  // namespace tavio::test
