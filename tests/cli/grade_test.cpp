// tavio test over a small class of hand-ins of the sum exercise (data/class): every status,
// reason and exit status, and every report format read back by a reader of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "run_tavio.h"

namespace tavio::test {
namespace {

// The class: each hand-in with its report line for class/sum.plan (cases ramp, zeros
// weight 2, ones) and the exit status of `tavio test` on it alone.
struct HandIn {
    std::string file;
    std::string line;
    int status;
};

const std::vector<HandIn> kClass = {
    {"correct.map", "3/3 passed, score 4/4, 204 phases", 0},
    // Every failing case with its reason, in the PLAN's order.
    {"offbyone.map",
     "1/3 passed, score 2/4, 165 phases; ramp: mem 190 is 60, expected A0; ones: mem 190 is 03, "
     "expected 04",
     1},
    {"endless.map",
     "0/3 passed, score 0/4, 300000 phases; ramp: no HLT within 100000 phases (looping in "
     "04-08); zeros: no HLT within 100000 phases (looping in 04-08); ones: no HLT within 100000 "
     "phases (looping in 04-08)",
     1},
    {"earlyhlt.map",
     "1/3 passed, score 2/4, 189 phases; ramp: mem 190 is 00, expected A0; ones: mem 190 is 00, "
     "expected 04",
     1},
    {"stray.map",
     "1/3 passed, score 2/4, 204 phases; ramp: mem 190 is 00, expected A0; also wrote 191 "
     "00->A0; ones: mem 190 is 00, expected 04; also wrote 191 00->04",
     1},
    {"malformed.map", "0/3 passed, score 0/4; error line 8: \"0F \" has 3 characters", 3},
    {"empty.map", "0/3 passed, score 0/4; error: empty file", 3},
    {"bom.map", "3/3 passed, score 4/4, 204 phases", 0},
    {"crlf.map", "3/3 passed, score 4/4, 204 phases", 0},
    {"lower.map", "3/3 passed, score 4/4, 204 phases", 0},
    {"missing.map", "0/3 passed, score 0/4; error: missing.map: No such file or directory", 3},
};

const std::string kSummary = "11 files, 33 cases: 15 passed, 6 failed, 3 timeouts, 9 errors\n";

std::vector<std::string> ClassArgs(std::vector<std::string> options) {
    std::vector<std::string> args = {"test", "sum.plan"};
    for (const HandIn& h : kClass)
        args.push_back(h.file);
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

Redirect InClass() {
    Redirect r;
    r.directory = std::string(TAVIO_CLI_DATA "/class");
    return r;
}

TEST(Grade, EachHandInAloneHasItsLineAndStatus) {
    for (const HandIn& h : kClass) {
        const Outcome r = RunTavio({"test", "sum.plan", h.file}, {}, InClass());
        EXPECT_EQ(r.status, h.status) << h.file;
        EXPECT_EQ(r.err, "") << h.file;
        EXPECT_TRUE(r.out.starts_with(h.file + ": " + h.line + "\n")) << r.out;
    }
}

// A file from standard input has the same reason as by name; an empty source is an error like
// an empty map.
TEST(Grade, StandardInputAndEmptySource) {
    Outcome r = RunTavio({"test", "sum.plan", "-"}, Fixture("class/malformed.map"), InClass());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "-: 0/3 passed, score 0/4; error line 8: \"0F \" has 3 characters\n"
              "1 file, 3 cases: 0 passed, 0 failed, 0 timeouts, 3 errors\n");
    r = RunTavio({"test", "sum.plan", "empty.tas"}, {}, InClass());
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.out.starts_with("empty.tas: 0/3 passed, score 0/4; error: empty file\n"))
        << r.out;
}

// The whole class: one line per file in argument order, whatever --jobs does, and the summary;
// the highest status wins (a file that could not be graded).
TEST(Grade, ClassReportKeepsArgumentOrderAtAnyJobs) {
    std::string want;
    for (const HandIn& h : kClass)
        want += h.file + ": " + h.line + "\n";
    want += kSummary;
    for (const char* jobs : {"1", "3", "11"}) {
        const Outcome r = RunTavio(ClassArgs({"--jobs", jobs}), {}, InClass());
        EXPECT_EQ(r.status, 3) << jobs;
        EXPECT_EQ(r.out, want) << jobs;
    }
}

// Limits: --max-phases overrides the PLAN's limit; --timeout stops an endless run by the clock;
// `expect running` makes a run that reaches its limit no timeout.
TEST(Grade, LimitsAndExpectRunning) {
    Outcome r = RunTavio({"test", "sum.plan", "correct.map", "--max-phases", "50"}, {}, InClass());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "correct.map: 0/3 passed, score 0/4, 150 phases; ramp: no HLT within 50 phases "
              "(looping in 06-0C); zeros: no HLT within 50 phases (looping in 06-0C); ones: no "
              "HLT within 50 phases (looping in 06-0C)\n1 file, 3 cases: 0 passed, 0 failed, 3 "
              "timeouts, 0 errors\n");

    const auto start = std::chrono::steady_clock::now();
    r = RunTavio(
        {"test", "sum.plan", "endless.map", "--max-phases=1000000000000", "--timeout", "0.2"}, {},
        InClass());
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent.count(), 20.0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("; ramp: no HLT within 0.2 s of wall time ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" phases, looping in 04-08)\n"), std::string::npos) << r.out;

    r = RunTavio({"test", "../forever.plan", "endless.map", "correct.map"}, {}, InClass());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "endless.map: 1/1 passed, score 3/3, 1000 phases\n"
              "correct.map: 0/1 passed, score 0/3, 68 phases; forever: halted, expected running; "
              "also wrote 190 00->17\n"
              "2 files, 2 cases: 1 passed, 1 failed, 0 timeouts, 0 errors\n");
}

// --strict shows the warnings of tavio check under each file; the statuses stay.
TEST(Grade, StrictShowsCheckWarnings) {
    const Outcome r =
        RunTavio({"test", "--strict", "sum.plan", "bom.map", "lower.map"}, {}, InClass());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "bom.map: 3/3 passed, score 4/4, 204 phases\n"
              "  bom.map:1: warning: starts with a UTF-8 byte-order mark (ignored when loading)\n"
              "lower.map: 3/3 passed, score 4/4, 204 phases\n"
              "2 files, 6 cases: 6 passed, 0 failed, 0 timeouts, 0 errors\n");

    // Standard input is read once, for the check and the load alike.
    const Outcome piped = RunTavio({"test", "--strict", "sum.plan", "-"},
                                   "\xEF\xBB\xBF" + Fixture("sum.map"), InClass());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out,
              "-: 3/3 passed, score 4/4, 204 phases\n"
              "  -:1: warning: starts with a UTF-8 byte-order mark (ignored when loading)\n"
              "1 file, 3 cases: 3 passed, 0 failed, 0 timeouts, 0 errors\n");

    const std::string warning =
        "bom.map:1: warning: starts with a UTF-8 byte-order mark (ignored when loading)";
    Outcome other =
        RunTavio({"test", "--strict", "sum.plan", "bom.map", "--format", "tap"}, {}, InClass());
    EXPECT_NE(other.out.find("ok 3 - bom.map: ones\n# bom.map: score 4/4\n# " + warning + "\n"),
              std::string::npos)
        << other.out;
    other =
        RunTavio({"test", "--strict", "sum.plan", "bom.map", "--format", "junit"}, {}, InClass());
    EXPECT_NE(other.out.find("<system-out>" + warning + "\n</system-out>"), std::string::npos)
        << other.out;
}

// A PLAN that cannot be used ends everything with status 2 before any file is graded.
TEST(Grade, BadPlansAndUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"test", "no.plan", "correct.map"}, "", "tavio: no.plan: No such file or directory\n"},
        {{"test", "-", "correct.map"},
         "case a\nload correct.map\n",
         "tavio: -:2: a PLAN has no load: every case starts from a fresh load of FILE\n"},
        {{"test", "-", "correct.map"},
         "case a\nreload\n",
         "tavio: -:2: a PLAN has no load: every case starts from a fresh load of FILE\n"},
        {{"test", "-", "correct.map"},
         "case a weight x\n",
         "tavio: -:1: weight takes a decimal count 0 to 1000000, not \"x\"\n"},
        {{"test", "-", "correct.map"},
         "expect mem 1FF 1 2\n",
         "tavio: -:1: expect mem 1FF 1 2 runs past the end of memory (at most 1 byte from "
         "there)\n"},
        {{"test", "sum.plan"},
         "",
         "tavio: test takes a PLAN and at least one FILE (see tavio --help)\n"},
        {{"test", "sum.plan", "a.map", "--format", "xml"},
         "",
         "tavio: --format takes text, csv, json, junit, tap, gradescope, prairielearn, classroom "
         "or "
         "coderunner, not \"xml\" (see tavio --help)\n"},
        {{"test", "sum.plan", "a.map", "--jobs", "0"},
         "",
         "tavio: --jobs takes a decimal count 1 to 1024, not \"0\" (see tavio --help)\n"},
        {{"test", "sum.plan", "a.map", "--timeout", "-1"},
         "",
         "tavio: --timeout takes SECONDS above 0 (as in 2 or 0.5), not \"-1\" (see tavio "
         "--help)\n"},
        {{"test", "sum.plan", "-", "-"},
         "",
         "tavio: standard input (-) can be given once (see tavio test --help)\n"},
        {{"test", "sum.plan", "correct.map", "--output", "/no/such/dir/r.txt"},
         "",
         "tavio: /no/such/dir/r.txt: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = RunTavio(c.args, c.input, InClass());
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

// --output writes the report to a file; a file that fails to be written is status 2.
TEST(Grade, OutputFile) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("tavio-grade-output-" + std::to_string(getpid()) + ".txt");
    const Outcome r =
        RunTavio({"test", "sum.plan", "correct.map", "--output", path}, {}, InClass());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::filesystem::remove(path);
    EXPECT_EQ(std::string(text, n),
              "correct.map: 3/3 passed, score 4/4, 204 phases\n"
              "1 file, 3 cases: 3 passed, 0 failed, 0 timeouts, 0 errors\n");
    if (std::filesystem::exists("/dev/full")) {
        const Outcome full =
            RunTavio({"test", "sum.plan", "correct.map", "--output", "/dev/full"}, {}, InClass());
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "tavio: /dev/full: No space left on device\n");
    }
}

// ---- CSV: a reader of RFC 4180 records, and the writer's rules to round-trip them.

std::vector<std::vector<std::string>> ReadCsv(const std::string& text, bool& wellFormed) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    wellFormed = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) {
                    wellFormed = false;
                    return rows;
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
        }
        if (i < text.size() && text[i] == ',') {
            row.push_back(field);
            field.clear();
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            i += 2;
        } else if (i < text.size()) {
            if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') wellFormed = false;
            field += text[i++];
        }
    }
    if (!row.empty() || !field.empty()) wellFormed = false;  // every record ends in CR LF
    return rows;
}

std::string WriteCsv(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            const std::string& f = row[j];
            if (j != 0) out += ',';
            if (f.find_first_of(",\"\r\n") == std::string::npos) {
                out += f;
                continue;
            }
            out += '"';
            for (const char c : f)
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

TEST(Grade, CsvRoundTripsThroughAReader) {
    const Outcome r = RunTavio(ClassArgs({"--format", "csv"}), {}, InClass());
    EXPECT_EQ(r.status, 3);
    bool wellFormed = false;
    const auto rows = ReadCsv(r.out, wellFormed);
    ASSERT_TRUE(wellFormed) << r.out;
    EXPECT_EQ(WriteCsv(rows), r.out);
    ASSERT_EQ(rows.size(), 34u);
    // The score as text (kept for those who read it) and as numbers a spreadsheet sums.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "case", "status", "phases", "message",
                                                 "score", "points", "max_points"}));
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), 8u);
    EXPECT_EQ(rows[4], (std::vector<std::string>{"offbyone.map", "ramp", "fail", "55",
                                                 "mem 190 is 60, expected A0", "2/4", "2", "4"}));
    EXPECT_EQ(rows[8], (std::vector<std::string>{"endless.map", "zeros", "timeout", "100000",
                                                 "no HLT within 100000 phases (looping in 04-08)",
                                                 "0/4", "0", "4"}));
    EXPECT_EQ(rows[16], (std::vector<std::string>{"malformed.map", "ramp", "error", "0",
                                                  "error line 8: \"0F \" has 3 characters", "0/4",
                                                  "0", "4"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"correct.map", "zeros", "pass", "68", "", "4/4",
                                                 "4", "4"}));

    // --bom: the same bytes after a UTF-8 byte-order mark.
    const Outcome bom = RunTavio(ClassArgs({"--format", "csv", "--bom"}), {}, InClass());
    EXPECT_EQ(bom.out, "\xEF\xBB\xBF" + r.out);
}

// ---- JSON, read with the tests' JSON reader.

TEST(Grade, JsonReportParsesAndHoldsEveryField) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--format", "json"}, std::vector<std::string>{"--json"}}) {
        const Outcome r = RunTavio(ClassArgs(options), {}, InClass());
        EXPECT_EQ(r.status, 3);
        Json doc;
        ASSERT_TRUE(ParseJson(r.out, doc)) << r.out;
        EXPECT_EQ(doc["format"].string, "tavio-test");
        EXPECT_EQ(doc["version"].number, 1);
        EXPECT_EQ(doc["plan"].string, "sum.plan");
        const Json& files = doc["files"];
        ASSERT_EQ(files.items.size(), kClass.size());
        for (std::size_t i = 0; i < kClass.size(); ++i)
            EXPECT_EQ(files[i]["file"].string, kClass[i].file);
        const Json& stray = files[4];
        EXPECT_EQ(stray["load"].string, "ok");
        EXPECT_EQ(stray["passed"].number, 1);
        EXPECT_EQ(stray["weight_passed"].number, 2);
        EXPECT_EQ(stray["weight_total"].number, 4);
        EXPECT_EQ(stray["score"].number, 0.5);
        const Json& ramp = stray["cases"][0];
        EXPECT_EQ(ramp["case"].string, "ramp");
        EXPECT_EQ(ramp["status"].string, "fail");
        EXPECT_EQ(ramp["phases"].number, 68);
        EXPECT_TRUE(ramp["halted"].boolean);
        ASSERT_EQ(ramp["failures"].items.size(), 2u);
        EXPECT_EQ(ramp["failures"][0]["line"].number, 8);
        EXPECT_EQ(ramp["failures"][0]["expectation"].string, "expect mem 190 A0");
        EXPECT_EQ(ramp["failures"][0]["actual"].string, "00");
        EXPECT_EQ(ramp["failures"][1]["actual"].string, "191 00->A0");
        ASSERT_EQ(ramp["written"].items.size(), 1u);
        EXPECT_EQ(ramp["written"][0].number, 0x191);
        EXPECT_EQ(files[1]["cases"][1]["status"].string, "pass");
        EXPECT_FALSE(files[2]["cases"][0]["halted"].boolean);
        EXPECT_EQ(files[2]["cases"][0]["status"].string, "timeout");
        EXPECT_EQ(files[5]["load"].string, "malformed");
        EXPECT_EQ(files[5]["message"].string, "error line 8: \"0F \" has 3 characters");
        EXPECT_EQ(files[6]["load"].string, "empty");
        EXPECT_EQ(files[10]["load"].string, "unreadable");
        EXPECT_EQ(doc["summary"]["cases"].number, 33);
        EXPECT_EQ(doc["summary"]["passed"].number, 15);
        EXPECT_EQ(doc["summary"]["failed"].number, 6);
        EXPECT_EQ(doc["summary"]["timeouts"].number, 3);
        EXPECT_EQ(doc["summary"]["errors"].number, 9);
    }
}

// JSON keeps valid UTF-8 as it is and writes a byte that is not UTF-8 as \uDCXX.
TEST(Grade, JsonTextIsUtf8) {
    // Of this process alone: other builds' tests may run at the same time.
    const std::string dir = "/tmp/tavio-json-utf8-" + std::to_string(getpid());
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.map";  // 日本.map
    std::ofstream(dir + "/" + name, std::ios::binary) << Fixture("sum.map");
    std::ofstream(dir + "/sum.plan", std::ios::binary) << Fixture("class/sum.plan");
    Redirect there;
    there.directory = dir;
    Outcome r = RunTavio({"test", "sum.plan", name, "\xFF\t.map", "--format", "json"}, {}, there);
    EXPECT_NE(r.out.find("{\"file\":\"" + name + "\",\"load\":\"ok\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"file\":\"\\uDCFF\\t.map\",\"load\":\"unreadable\""), std::string::npos)
        << r.out;
    r = RunTavio({"--json", "exec", "-"}, "load sum.map\ncase \xE6\x97\xA5\nexpect halted\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(",\"case\":\"\xE6\x97\xA5\","), std::string::npos) << r.out;
    std::system(("rm -rf " + dir).c_str());
}

// ---- JUnit: well-formed XML with the elements and attributes that importers require.

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
    std::string text;
};

// Parses the elements of a document with no DTD, comments or CDATA (none are written).
bool ParseXml(const std::string& s, std::size_t& at, Element& e) {
    if (s.compare(at, 1, "<") != 0) return false;
    std::size_t end = s.find_first_of(" />", ++at);
    e.name = s.substr(at, end - at);
    at = end;
    for (;;) {
        while (s[at] == ' ')
            ++at;
        if (s.compare(at, 2, "/>") == 0) return at += 2, true;
        if (s[at] == '>') break;
        const std::size_t eq = s.find('=', at);
        if (eq == std::string::npos || s[eq + 1] != '"') return false;
        const std::size_t close = s.find('"', eq + 2);
        const std::string value = s.substr(eq + 2, close - eq - 2);
        if (value.find('<') != std::string::npos) return false;
        e.attributes[s.substr(at, eq - at)] = value;
        at = close + 1;
    }
    ++at;
    for (;;) {
        const std::size_t lt = s.find('<', at);
        if (lt == std::string::npos) return false;
        e.text += s.substr(at, lt - at);
        at = lt;
        if (s.compare(at, 2, "</") == 0) {
            const std::string closing = "</" + e.name + ">";
            if (s.compare(at, closing.size(), closing) != 0) return false;
            at += closing.size();
            return true;
        }
        Element child;
        if (!ParseXml(s, at, child)) return false;
        e.children.push_back(child);
    }
}

TEST(Grade, JunitHasTheRequiredElements) {
    const Outcome r = RunTavio(ClassArgs({"--format", "junit"}), {}, InClass());
    EXPECT_EQ(r.status, 3);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    ASSERT_TRUE(r.out.starts_with(declaration));
    std::size_t at = declaration.size();
    Element root;
    ASSERT_TRUE(ParseXml(r.out, at, root)) << r.out;
    EXPECT_EQ(r.out.substr(at), "\n");
    EXPECT_EQ(root.name, "testsuites");
    EXPECT_EQ(root.attributes["tests"], "33");
    EXPECT_EQ(root.attributes["failures"], "9");
    EXPECT_EQ(root.attributes["errors"], "9");
    ASSERT_EQ(root.children.size(), kClass.size());
    std::size_t failures = 0, errors = 0;
    for (std::size_t i = 0; i < kClass.size(); ++i) {
        Element& suite = root.children[i];
        EXPECT_EQ(suite.name, "testsuite");
        EXPECT_EQ(suite.attributes["name"], kClass[i].file);
        EXPECT_EQ(suite.attributes["tests"], "3");
        for (const char* a : {"failures", "errors", "time"})
            EXPECT_TRUE(suite.attributes.contains(a)) << a;
        std::size_t cases = 0;
        for (Element& c : suite.children) {
            if (c.name == "properties") continue;
            ++cases;
            EXPECT_EQ(c.name, "testcase");
            EXPECT_FALSE(c.attributes["name"].empty());
            EXPECT_EQ(c.attributes["classname"], kClass[i].file);
            for (Element& outcome : c.children) {
                EXPECT_TRUE(outcome.name == "failure" || outcome.name == "error");
                EXPECT_FALSE(outcome.attributes["message"].empty());
                failures += outcome.name == "failure";
                errors += outcome.name == "error";
            }
        }
        EXPECT_EQ(cases, 3u);
    }
    EXPECT_EQ(failures, 9u);
    EXPECT_EQ(errors, 9u);
    EXPECT_NE(r.out.find("message=\"error line 8: &quot;0F &quot; has 3 characters\""),
              std::string::npos);

    // --strict's warnings: system-out after the testcases, as the schema orders them.
    const Outcome s =
        RunTavio({"test", "sum.plan", "bom.map", "--strict", "--format", "junit"}, {}, InClass());
    at = declaration.size();
    Element strict;
    ASSERT_TRUE(ParseXml(s.out, at, strict)) << s.out;
    ASSERT_EQ(strict.children.size(), 1u);
    std::vector<std::string> order;
    for (const Element& e : strict.children[0].children)
        order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"properties", "testcase", "testcase", "testcase",
                                               "system-out"}));
}

TEST(Grade, TapPlanAndLines) {
    const Outcome r = RunTavio(ClassArgs({"--format=tap"}), {}, InClass());
    EXPECT_EQ(r.status, 3);
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "TAP version 13");
    std::getline(in, line);
    EXPECT_EQ(line, "1..33");
    std::size_t ok = 0, notOk = 0, n = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("ok ") || line.starts_with("not ok ")) {
            ++n;
            const std::string number = std::to_string(n) + " - ";
            EXPECT_TRUE(line.starts_with("ok " + number) || line.starts_with("not ok " + number))
                << line;
            (line.starts_with("ok") ? ok : notOk)++;
        }
    }
    EXPECT_EQ(ok, 15u);
    EXPECT_EQ(notOk, 18u);
    EXPECT_NE(r.out.find("not ok 4 - offbyone.map: ramp\n  ---\n  status: fail\n  message: "
                         "\"mem 190 is 60, expected A0\"\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("# offbyone.map: score 2/4\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("# " + kSummary));
}

}  // namespace
}  // namespace tavio::test
