// The course platforms' formats, each read by a checker written from the platform's published
// description (required fields, their types and value ranges): Gradescope's autograder
// results.json, PrairieLearn's external grader results.json, GitHub Classroom's grading
// reporter result, CodeRunner's combinator template grader outcome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "run_tavio.h"

namespace tavio::test {
namespace {

// The documents are read with the tests' JSON reader.
using Value = Json;

using K = Value::Kind;

// Checks `v[key]` has `kind`; returns it (or nullptr, with a failure).
const Value* Field(const Value& v, const std::string& key, K kind, bool required = true) {
    const Value* f = v.Get(key);
    if (f == nullptr) {
        if (required) ADD_FAILURE() << "missing " << key;
        return nullptr;
    }
    EXPECT_EQ(f->kind, kind) << key;
    return f->kind == kind ? f : nullptr;
}

bool OneOf(const std::string& s, const std::set<std::string>& allowed) {
    return allowed.contains(s);
}

// Gradescope's autograder documentation, "Output format": score (optional when every test has
// one), output, visibility, stdout_visibility, extra_data, tests; each test with score,
// max_score, status passed/failed, name, name_format, number, output, output_format, tags,
// visibility (visible, hidden, after_due_date, after_published), extra_data.
void CheckGradescope(const Value& doc, double& score) {
    ASSERT_EQ(doc.kind, K::Object);
    const std::set<std::string> top = {"score",         "execution_time",     "output",
                                       "output_format", "test_output_format", "test_name_format",
                                       "visibility",    "stdout_visibility",  "extra_data",
                                       "tests",         "leaderboard"};
    for (const std::string& k : doc.keys)
        EXPECT_TRUE(top.contains(k)) << k;
    const Value* tests = Field(doc, "tests", K::Array);
    ASSERT_NE(tests, nullptr);
    double sum = 0;
    for (const Value& t : tests->items) {
        const std::set<std::string> keys = {
            "score",  "max_score",     "status", "name",       "name_format", "number",
            "output", "output_format", "tags",   "visibility", "extra_data"};
        for (const std::string& k : t.keys)
            EXPECT_TRUE(keys.contains(k)) << k;
        const Value* s = Field(t, "score", K::Number);
        const Value* m = Field(t, "max_score", K::Number);
        ASSERT_TRUE(s != nullptr && m != nullptr);
        EXPECT_GE(s->number, 0);
        EXPECT_LE(s->number, m->number);
        sum += s->number;
        if (const Value* st = Field(t, "status", K::String, false)) {
            EXPECT_TRUE(OneOf(st->string, {"passed", "failed"})) << st->string;
        }
        Field(t, "name", K::String);
        Field(t, "output", K::String, false);
        if (const Value* vis = Field(t, "visibility", K::String, false)) {
            EXPECT_TRUE(
                OneOf(vis->string, {"visible", "hidden", "after_due_date", "after_published"}))
                << vis->string;
        }
    }
    const Value* total = Field(doc, "score", K::Number);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->number, sum);
    score = sum;
}

// PrairieLearn External Grading, "Grading results": gradable (boolean), score (0 to 1),
// message, output, images, tests with name, description, points, max_points, message, output,
// images.
void CheckPrairieLearn(const Value& doc, bool& gradable, double& score) {
    ASSERT_EQ(doc.kind, K::Object);
    const Value* g = Field(doc, "gradable", K::Bool);
    ASSERT_NE(g, nullptr);
    gradable = g->boolean;
    const Value* s = Field(doc, "score", K::Number);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->number, 0);
    EXPECT_LE(s->number, 1);
    score = s->number;
    Field(doc, "message", K::String, false);
    Field(doc, "output", K::String, false);
    const Value* tests = Field(doc, "tests", K::Array, false);
    if (tests == nullptr) return;
    for (const Value& t : tests->items) {
        Field(t, "name", K::String);
        Field(t, "description", K::String, false);
        const Value* p = Field(t, "points", K::Number);
        const Value* m = Field(t, "max_points", K::Number);
        ASSERT_TRUE(p != nullptr && m != nullptr);
        EXPECT_GE(p->number, 0);
        EXPECT_LE(p->number, m->number);
        Field(t, "message", K::String, false);
        Field(t, "output", K::String, false);
    }
}

// GitHub Classroom's autograding-grading-reporter: each runner's result is version 1 JSON
// with status pass/fail/error, max_score and tests (name, status, score, message...); the
// reporter adds up the tests' scores and max_score.
void CheckClassroom(const Value& doc, std::string& status, double& score, double& max) {
    ASSERT_EQ(doc.kind, K::Object);
    const Value* v = Field(doc, "version", K::Number);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->number, 1);
    const Value* st = Field(doc, "status", K::String);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(OneOf(st->string, {"pass", "fail", "error"}));
    status = st->string;
    const Value* m = Field(doc, "max_score", K::Number);
    ASSERT_NE(m, nullptr);
    max = m->number;
    const Value* tests = Field(doc, "tests", K::Array);
    ASSERT_NE(tests, nullptr);
    score = 0;
    bool anyFailed = false;
    for (const Value& t : tests->items) {
        Field(t, "name", K::String);
        const Value* ts = Field(t, "status", K::String);
        ASSERT_NE(ts, nullptr);
        EXPECT_TRUE(OneOf(ts->string, {"pass", "fail", "error"}));
        anyFailed = anyFailed || ts->string != "pass";
        const Value* s = Field(t, "score", K::Number);
        ASSERT_NE(s, nullptr);
        score += s->number;
        Field(t, "message", K::String, false);
    }
    EXPECT_LE(score, max);
    EXPECT_EQ(anyFailed, status != "pass");
}

// CodeRunner, "Combinator-template grading": fraction (0 to 1), and optionally prologuehtml,
// testresults (a list of lists, the first row the column headers; iscorrect and ishidden
// columns hold 0 or 1), epiloguehtml, showdifferences.
void CheckCodeRunner(const Value& doc, double& fraction, std::size_t& rows) {
    ASSERT_EQ(doc.kind, K::Object);
    const Value* f = Field(doc, "fraction", K::Number);
    ASSERT_NE(f, nullptr);
    EXPECT_GE(f->number, 0);
    EXPECT_LE(f->number, 1);
    fraction = f->number;
    Field(doc, "prologuehtml", K::String, false);
    Field(doc, "epiloguehtml", K::String, false);
    Field(doc, "showdifferences", K::Bool, false);
    const Value* table = Field(doc, "testresults", K::Array, false);
    rows = 0;
    if (table == nullptr) return;
    ASSERT_FALSE(table->items.empty());
    const Value& head = table->items[0];
    ASSERT_EQ(head.kind, K::Array);
    for (const Value& h : head.items)
        EXPECT_EQ(h.kind, K::String);
    for (std::size_t r = 1; r < table->items.size(); ++r) {
        const Value& row = table->items[r];
        ASSERT_EQ(row.kind, K::Array);
        ASSERT_EQ(row.items.size(), head.items.size());
        for (std::size_t c = 0; c < head.items.size(); ++c) {
            if (head.items[c].string == "iscorrect" || head.items[c].string == "ishidden") {
                EXPECT_EQ(row.items[c].kind, K::Number);
                EXPECT_TRUE(row.items[c].number == 0 || row.items[c].number == 1);
            }
        }
        ++rows;
    }
}

Value Parse(const std::string& text) {
    Value v;
    EXPECT_TRUE(ParseJson(text, v)) << text;
    return v;
}

Redirect InClass() {
    Redirect r;
    r.directory = std::string(TAVIO_CLI_DATA "/class");
    return r;
}

// The class's hand-ins that show each outcome: all pass, some fail, a timeout, not loadable.
struct HandIn {
    const char* file;
    double points;  // of 4 (sum.plan: ramp 1, zeros 2, ones 1)
    bool loads;
};
const HandIn kHandIns[] = {{"correct.map", 4, true},
                           {"offbyone.map", 2, true},
                           {"endless.map", 0, true},
                           {"malformed.map", 0, false}};

TEST(Platform, GradescopeResults) {
    for (const HandIn& h : kHandIns) {
        SCOPED_TRACE(h.file);
        const Outcome r =
            RunTavio({"test", "sum.plan", h.file, "--format", "gradescope"}, {}, InClass());
        double score = -1;
        CheckGradescope(Parse(r.out), score);
        EXPECT_EQ(score, h.points);
    }
}

TEST(Platform, PrairieLearnResults) {
    for (const HandIn& h : kHandIns) {
        SCOPED_TRACE(h.file);
        const Outcome r =
            RunTavio({"test", "sum.plan", h.file, "--format", "prairielearn"}, {}, InClass());
        bool gradable = false;
        double score = -1;
        CheckPrairieLearn(Parse(r.out), gradable, score);
        EXPECT_EQ(gradable, h.loads);
        EXPECT_DOUBLE_EQ(score, h.points / 4);
    }
}

TEST(Platform, ClassroomResult) {
    for (const HandIn& h : kHandIns) {
        SCOPED_TRACE(h.file);
        const Outcome r =
            RunTavio({"test", "sum.plan", h.file, "--format", "classroom"}, {}, InClass());
        std::string status;
        double score = -1, max = -1;
        CheckClassroom(Parse(r.out), status, score, max);
        EXPECT_EQ(score, h.points);
        EXPECT_EQ(max, 4);
        EXPECT_EQ(status, !h.loads ? "error" : h.points == 4 ? "pass" : "fail");
    }
}

TEST(Platform, CodeRunnerOutcome) {
    for (const HandIn& h : kHandIns) {
        SCOPED_TRACE(h.file);
        const Outcome r =
            RunTavio({"test", "sum.plan", h.file, "--format", "coderunner"}, {}, InClass());
        double fraction = -1;
        std::size_t rows = 0;
        CheckCodeRunner(Parse(r.out), fraction, rows);
        EXPECT_DOUBLE_EQ(fraction, h.points / 4);
        EXPECT_EQ(rows, 3u);
    }
}

// A platform runs the grader once per hand-in; Gradescope and PrairieLearn read the results
// from a fixed place, where they are written when that folder exists.
TEST(Platform, OneHandInAndTheResultsFolder) {
    const Outcome two =
        RunTavio({"test", "sum.plan", "correct.map", "offbyone.map", "--format", "gradescope"}, {},
                 InClass());
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err,
              "tavio: a course platform's format reports one hand-in: give one FILE (the platform "
              "runs tavio once per submission) (see tavio --help)\n");

    char name[] = "/tmp/tavio-platform-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = name;
    ASSERT_EQ(
        std::system(
            ("mkdir -p '" + root + "/autograder/results' '" + root + "/grade/results'").c_str()),
        0);
    setenv("TAVIO_PLATFORM_ROOT", root.c_str(), 1);
    const Outcome gs =
        RunTavio({"test", "sum.plan", "offbyone.map", "--format", "gradescope"}, {}, InClass());
    const Outcome pl =
        RunTavio({"test", "sum.plan", "offbyone.map", "--format", "prairielearn"}, {}, InClass());
    unsetenv("TAVIO_PLATFORM_ROOT");
    EXPECT_EQ(gs.status, 1);
    EXPECT_EQ(gs.out, "");
    EXPECT_EQ(pl.out, "");
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    double score = -1;
    CheckGradescope(Parse(read(root + "/autograder/results/results.json")), score);
    EXPECT_EQ(score, 2);
    bool gradable = false;
    CheckPrairieLearn(Parse(read(root + "/grade/results/results.json")), gradable, score);
    EXPECT_TRUE(gradable);
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace tavio::test
