// What no input may do: kill tavio with a signal, show control characters, read a wrong
// descriptor as standard input; and tavio check's notes on hand-typed maps.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "run_tavio.h"

namespace tavio::test {
namespace {

// A file-size limit fails the write with EFBIG instead of killing tavio with SIGXFSZ.
TEST(Reliability, FileSizeLimitIsAWriteError) {
    const std::string path = "/tmp/tavio-cli-fsize-out";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    Redirect r = ToFile(path);
    r.fileSizeLimit = 100;
    const Outcome o = RunTavio({"normalize", "sum.map"}, {}, r);
    std::remove(path.c_str());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: cannot write standard output: File too large\n");
}

// A reader that went away ends tavio quietly: by SIGPIPE as a shell expects, or, where the
// signal is ignored, without a message.
TEST(Reliability, ClosedPipeEndsQuietly) {
    Redirect r;
    r.stdoutToClosedPipe = true;
    const Outcome o = RunTavio({"run", "loop.map", "--trace", "--max-phases", "100000"}, {}, r);
    EXPECT_EQ(o.status, 128 + SIGPIPE);
    EXPECT_EQ(o.err, "");
}

// A FIFO whose reader leaves in mid-write: EPIPE, as any other write error, not death by
// SIGPIPE. The FIFO's buffer is made one page, so the 7.5 kB listing cannot fit in it.
TEST(Reliability, FifoWhoseReaderLeftIsAWriteError) {
    char folder[] = "/tmp/tavio-cli-fifo-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string source = std::string(folder) + "/long.src";
    {
        std::ofstream text(source);
        for (int i = 0; i < 200; ++i)
            text << "LD ACC, 05\n";
        text << "HLT\n";
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    std::thread leaver([&] {
        char some[100];
        for (int i = 0; i < 1000 && ::read(reader, some, sizeof some) <= 0; ++i)
            ::poll(nullptr, 0, 10);
        ::close(reader);  // gone, with most of the listing unread
    });
    const Outcome o = RunTavio({"asm", "--listing", "-o", fifo, source});
    leaver.join();
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: " + fifo + ": Broken pipe\n");
    ::unlink(fifo.c_str());
    ::unlink(source.c_str());
    ::rmdir(folder);
}

// Descriptors 0 to 2 are made sure open at start: with standard output closed, the map that
// tavio opens does not become its standard output, and a command that writes its result there
// fails as the write would have; one that writes nothing there succeeds.
TEST(Reliability, ClosedStandardDescriptorsAreNeverReused) {
    Redirect closedOut;
    closedOut.closeStdout = true;
    Outcome o = RunTavio({"normalize", "sum.map"}, {}, closedOut);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: cannot write standard output: Bad file descriptor\n");
    EXPECT_EQ(Fixture("sum.map").substr(0, 3), "62\n");
    o = RunTavio({"check", "sum.map"}, {}, closedOut);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");

    // A closed standard input is refused where it would be read.
    Redirect closedIn;
    closedIn.closeStdin = true;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"run", "-"},
                                                 {"exec"},
                                                 {"check", "-"},
                                                 {"asm", "-"},
                                                 {"test", "class/sum.plan", "-"}}) {
        o = RunTavio(args, {}, closedIn);
        EXPECT_EQ(o.status, 2) << args[0];
        EXPECT_EQ(o.err, "tavio: standard input is closed\n") << args[0];
    }
    o = RunTavio({"exec", "grade.tvs"}, {}, closedIn);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "tavio: grade.tvs:3: standard input is closed\n");
}

// File names and texts are shown as they are when printable, else quoted with C escapes.
TEST(Reliability, MessagesCarryNoControlCharacters) {
    Outcome o = RunTavio({"run", "sum.map\n"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: \"sum.map\\n\": No such file or directory\n");
    o = RunTavio({"exec", "-"}, "load \x1b[2Jx\\\"\n");
    EXPECT_EQ(o.err, "tavio: -:1: \"\\x1B[2Jx\\\\\\\"\": No such file or directory\n");
    o = RunTavio({"exec", "-"}, "set ACC \x7f\xc3\xa9\n");
    EXPECT_EQ(o.err, "tavio: -:1: ACC takes a hexadecimal value 0 to FF, not \"\\x7F\xC3\xA9\"\n");

    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"sum.map", "sum.map"},
        {"a \"b\" \\c", "a \"b\" \\c"},
        {"tab\there", "\"tab\\there\""},
        {"\r\n", "\"\\r\\n\""},
        {std::string("nul\0", 4), "\"nul\\x00\""},
        {"q\"\x01", "\"q\\\"\\x01\""},
        // Valid UTF-8 is printable: accents and Japanese names are shown as they are.
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe8\xa8\x88\xe7\xae\x97.map", "\xe8\xa8\x88\xe7\xae\x97.map"},
        // DEL and the C1 controls (U+0085 here) are not; nor are a stray byte, a cut sequence,
        // an overlong form or a direction mark (U+202E), each byte escaped.
        {"a\x7f", "\"a\\x7F\""},
        {"\xc2\x85x", "\"\\xC2\\x85x\""},
        {"\xff\xc3", "\"\\xFF\\xC3\""},
        {"\xe8\xa8.map", "\"\\xE8\\xA8.map\""},
        {"\xc0\xaf", "\"\\xC0\\xAF\""},
        {"ab\xe2\x80\xae"
         "cod.exe",
         "\"ab\\xE2\\x80\\xAEcod.exe\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tavio::EscapeText(c.text), c.shown) << c.shown;
        EXPECT_EQ(tavio::IsPrintableText(c.text), c.shown == c.text) << c.shown;
    }
    // The same rule in JUnit XML, without the quotes.
    EXPECT_EQ(tavio::XmlText("caf\xc3\xa9 <\x01>"), "caf\xc3\xa9 &lt;\\x01&gt;");
}

// A script may start with a byte-order mark; its line limit counts the text, not the line end.
TEST(Reliability, ScriptBomAndLineLimit) {
    Outcome o = RunTavio({"exec", "-"}, "\xEF\xBB\xBFset ACC 1\r\nstate\r\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "phase=0 PC=00 MAR=00 IR=00 ACC=01 IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 halted=0\n");
    const std::string line = "#" + std::string(4095, 'x');
    for (const std::string end : {"\n", "\r\n", ""}) {
        const std::string next = end.empty() ? "" : "state\n";  // the last line has no end
        o = RunTavio({"exec", "-"}, line + end + next);
        EXPECT_EQ(o.status, 0) << end;
        EXPECT_EQ(o.err, "");
        o = RunTavio({"exec", "-"}, line + "x" + end + next);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "tavio: -:1: line longer than 4096 characters\n");
    }
    // Characters are code points: 4096 of three bytes each fit, one more does not.
    std::string wide = "#";
    for (int i = 0; i < 4095; ++i)
        wide += "\xE3\x81\x82";
    o = RunTavio({"exec", "-"}, wide + "\r\nstate\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    o = RunTavio({"exec", "-"}, wide + "\xE3\x81\x82\nstate\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tavio: -:1: line longer than 4096 characters\n");
}

// tavio check: each note with its line and the line's text; the exit status by the table.
TEST(Check, NotesAndStatuses) {
    struct Case {
        std::string map;
        std::string notes;  // "LINE: severity: message" lines, the file name "standard input"
        int status;
        int strictStatus;
    };
    const std::string sum = "62\n00\n6A 04\nB7 7F\nAA 01\n31 04\n75 90\n0F\n";
    const std::vector<Case> cases = {
        {sum + "#\n180 05\n", "", 0, 0},
        {"\xEF\xBB\xBF" + sum,
         "standard input:1: warning: starts with a UTF-8 byte-order mark (ignored when loading)\n",
         0, 1},
        {sum + "#\n180 05 \n181\t07\r\r\n",
         "standard input:10: warning: \"180 05 \" ends in a blank\n"
         "standard input:11: warning: \"181\\t07\\r\" ends in a CR that is not part of a CR LF\n",
         0, 1},
        {sum + "#\n180 05\n\n181 07\n182 01\n",
         "standard input:11: warning: empty line ends the load: the 2 lines after it are not "
         "loaded\n",
         0, 1},
        {sum + "#\n180 05\n\n181 07\n",
         "standard input:11: warning: empty line ends the load: the 1 line after it is not "
         "loaded\n",
         0, 1},
        {sum + "#\n180 05\n\n",
         "standard input:11: warning: empty line ends the load (everything before it "
         "loaded)\n",
         0, 1},
        {sum + "#\n180 05\nend\n",
         "standard input:11: warning: \"end\" is not ADDR VALUE and ends the load "
         "(everything before it loaded)\n",
         0, 1},
        {"62\nZZ\n6A 0x\n0F\n",
         "standard input:2: warning: \"ZZ\" is not hexadecimal (stored as 00)\n", 0, 1},
        {"62 00\n# loop\nB7 7F\n0F\n",
         "standard input:2: warning: \"# loop\" starts the address section: line 3 \"B7 7F\" looks "
         "sequential but is read as ADDR VALUE\n"
         "standard input:4: warning: \"0F\" is not ADDR VALUE and ends the load (everything before "
         "it "
         "loaded)\n"
         "standard input: warning: no HLT on the listing walk from 000 (it runs to the end of "
         "memory)\n",
         0, 1},
        {"", "standard input: error: empty file (loads as all zeros)\n", 3, 3},
        {"62\n00\n0F \n",
         "standard input:3: error: \"0F \": malformed memory map: line length 3 (2 or 5 "
         "expected) (the lines before it loaded)\n",
         3, 3},
        {"62\n\n0F\n",
         "standard input:2: error: empty line: malformed memory map: line length 0 (2 or 5 "
         "expected) (the lines before it loaded)\n",
         3, 3},
    };
    for (const Case& c : cases) {
        Outcome o = RunTavio({"check", "-"}, c.map);
        EXPECT_EQ(o.out, c.notes) << c.map;
        EXPECT_EQ(o.status, c.status) << c.map;
        EXPECT_EQ(o.err, "");
        o = RunTavio({"check", "--strict", "-"}, c.map);
        EXPECT_EQ(o.status, c.strictStatus) << c.map;
    }
    const Outcome json = RunTavio({"check", "-", "--json"}, "\xEF\xBB\xBF\n");
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(json.out,
              "{\"type\":\"check\",\"file\":\"standard "
              "input\",\"line\":1,\"severity\":\"warning\",\"message\":"
              "\"starts with a UTF-8 byte-order mark (ignored when loading)\"}\n"
              "{\"type\":\"check\",\"file\":\"standard "
              "input\",\"line\":1,\"severity\":\"error\",\"message\":"
              "\"empty line: malformed memory map: line length 0 (2 or 5 expected)\"}\n");

    // Several files: each note names its file; the highest status wins.
    const Outcome o = RunTavio({"check", "sum.map", "class/empty.map", "no-such.map"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "class/empty.map: error: empty file (loads as all zeros)\n");
    EXPECT_EQ(o.err, "tavio: no-such.map: No such file or directory\n");
}

}  // namespace
}  // namespace tavio::test
