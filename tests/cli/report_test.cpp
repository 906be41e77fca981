// Report details of `tavio test`: a stray write diagnosed once, a source hand-in's diagnostics
// with line and column, hexadecimal addresses in JSON, and JUnit that every XML reader accepts
// whatever the names hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_tavio.h"

namespace tavio::test {
namespace {

const std::string kData = TAVIO_CLI_DATA;

class Folder {
  public:
    Folder() {
        char name[] = "/tmp/tavio-report-XXXXXX";
        if (mkdtemp(name) != nullptr) m_path = name;
    }
    ~Folder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_path + "/" + name, std::ios::binary) << text;
        return name;
    }

  private:
    std::string m_path;
};

Redirect In(const Folder& f) {
    Redirect r;
    r.directory = f.Path();
    return r;
}

// stray.map stores its sum at 191 instead of 190: when `expect unchanged` is the case's first
// failure, the store is named there and not again as "also wrote".
TEST(Report, AStrayWriteIsOneDiagnosis) {
    Folder f;
    f.Write("stray.map", ReadFile(kData + "/class/stray.map"));
    f.Write("p.plan",
            "case guarded\npoke 180 10 20 30 40\nrun\nexpect unchanged 100 256 except 190\n"
            "expect mem 190 A0\ncase loose\npoke 180 10 20 30 40\nrun\nexpect mem 190 A0\n");
    const Outcome r = RunTavio({"test", "p.plan", "stray.map"}, {}, In(f));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "stray.map: 0/2 passed, score 0/2, 136 phases; guarded: changed 191 00->A0; loose: "
              "mem 190 is 00, expected A0; also wrote 191 00->A0\n"
              "1 file, 2 cases: 0 passed, 2 failed, 0 timeouts, 0 errors\n");
}

TEST(Report, StrictGivesASourcesDiagnosticsWithLineAndColumn) {
    Redirect r;
    r.directory = kData;
    const Outcome o = RunTavio({"test", "--strict", "class/sum.plan", "errors.tas"}, {}, r);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out,
              "errors.tas: 0/3 passed, score 0/4; error: errors.tas: 2 errors in the source; "
              "nothing loaded\n"
              "  errors.tas:2:5: error: NOWHERE is not defined\n"
              "  errors.tas:3:15: error: expected \")\"\n"
              "  errors.tas:4:9: warning: [90] stores into the program area; the data area is "
              "written (90)\n"
              "1 file, 3 cases: 0 passed, 0 failed, 0 timeouts, 3 errors\n");
}

TEST(Report, JsonGivesAddressesInHexadecimalBesideTheNumbers) {
    Redirect r;
    r.directory = kData + "/class";
    const Outcome o = RunTavio({"test", "sum.plan", "stray.map", "--format", "json"}, {}, r);
    EXPECT_NE(o.out.find("\"written\":[401],\"written_hex\":[\"191\"],\"unexpected_writes\":[401],"
                         "\"unexpected_writes_hex\":[\"191\"]"),
              std::string::npos)
        << o.out;
}

// The names of every suite and testcase in a JUnit document, as written (still escaped).
std::vector<std::string> Names(const std::string& xml, const std::string& element) {
    std::vector<std::string> names;
    const std::string open = "<" + element + " name=\"";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        names.push_back(xml.substr(from, xml.find('"', from) - from));
    }
    return names;
}

// XML 1.0 holds neither U+FFFE nor U+FFFF nor most controls: each is shown as an escape, the
// backslash escaped too, so that `x<U+0001>.map` and a file literally named `x\x01.map` stay two
// suites, and the whole document passes an XML parser.
TEST(Report, JunitHoldsAnyNameAndKeepsNamesDistinct) {
    Folder f;
    const std::string map = ReadFile(kData + "/class/correct.map");
    const std::vector<std::string> files = {f.Write("x\x01.map", map),
                                            f.Write("x\\x01.map", map),
                                            f.Write("a\xEF\xBF\xBE.map", map),
                                            f.Write("a\\xEF\\xBF\\xBE.map", map),
                                            f.Write("b\xEF\xBF\xBF.map", map),
                                            f.Write("c\xEF\xB7\x90.map", map),
                                            f.Write("d\\\\.map", map),
                                            f.Write("d\\.map", map),
                                            f.Write("e\xF0\x9F\xBF\xBE.map", map)};
    f.Write("p.plan",
            "case \xEF\xBF\xBE\npoke 180 1 1 1 1\nrun\nexpect mem 190 05\n"
            "case back\\slash\nrun\n");
    std::vector<std::string> args = {"test", "p.plan"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--format", "junit", "--output", "r.xml"});
    const Outcome o = RunTavio(args, {}, In(f));
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string xml = ReadFile(f.Path() + "/r.xml");

    const int parsed =
        std::system(("xmllint --noout '" + f.Path() + "/r.xml' 2>/dev/null").c_str());
    EXPECT_EQ(parsed, 0) << xml;

    const std::vector<std::string> suites = Names(xml, "testsuite");
    ASSERT_EQ(suites.size(), files.size()) << xml;
    EXPECT_EQ(std::set<std::string>(suites.begin(), suites.end()).size(), files.size()) << xml;
    EXPECT_EQ(suites[0], "x\\x01.map");
    EXPECT_EQ(suites[1], "x\\\\x01.map");
    EXPECT_EQ(suites[2], "a\\xEF\\xBF\\xBE.map");
    EXPECT_EQ(suites[3], "a\\\\xEF\\\\xBF\\\\xBE.map");
    EXPECT_EQ(suites[4], "b\\xEF\\xBF\\xBF.map");
    EXPECT_EQ(suites[5], "c\\xEF\\xB7\\x90.map");
    EXPECT_EQ(suites[6], "d\\\\\\\\.map");
    EXPECT_EQ(suites[7], "d\\\\.map");
    EXPECT_EQ(suites[8], "e\\xF0\\x9F\\xBF\\xBE.map");
    const std::vector<std::string> cases = Names(xml, "testcase");
    ASSERT_EQ(cases.size(), 2 * files.size());
    EXPECT_EQ(cases[0], "\\xEF\\xBF\\xBE");
    EXPECT_EQ(cases[1], "back\\\\slash");
}

}  // namespace
}  // namespace tavio::test
