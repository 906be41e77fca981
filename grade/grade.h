// Grading as a library: the PLAN reader, the case runner and the report writers that `tavio
// test`, the source window's self-check and the browser edition share. Core and files only, and
// no threads: a caller that wants several jobs runs cases on its own threads (each case owns its
// processor, or runs on the Machine it is given).
//
// PLAN is a script without `load`: the lines before the first `case` are a prologue that
// every case runs first; each case starts from a fresh load of FILE and gets one status. Beside
// the script's commands a PLAN has lines of its own:
//
//   case NAME [weight W] [visible|hidden|after_due|after_published]
//   say "TEXT"              a hint for the student, shown when the expectation before it fails
//   reference FILE          (prologue) the teacher's solution, a map or a source, found beside
//                           the PLAN when relative
//   poke ADDR random N      N random bytes from ADDR on; `set NAME random` a random value
//   randomize data [except ADDR...]   every data byte random but those named
//   expect mem ADDR same [COUNT]      COUNT bytes (default 1) as the reference leaves them after
//   expect NAME same                  the same case with the same inputs; a register alike
//
// Addresses may be written as indices (180) or in the programs' notation: (80) for a data
// byte, [20] for a program byte. Random values come from the file's seed, so that a report
// replays exactly from the seed it prints, whatever the number of jobs.
//
// The PLAN is kept as its text, not as parsed commands: a case's lines are parsed again each
// time it runs, so that a PLAN costs its size in memory and not a command object per line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "core/processor.h"
#include "grade/check.h"
#include "grade/script.h"

namespace tavio::grade {

enum class CaseStatus { Pass, Fail, Timeout, Error };
const char* CaseStatusName(CaseStatus status);  // "pass", "fail", "timeout", "error"

// Who sees a case's result on a course platform (Gradescope's names).
enum class Visibility { Visible, Hidden, AfterDue, AfterPublished };
const char* VisibilityName(Visibility v);  // "visible", "hidden", "after_due_date", ...

using Memory = std::array<std::uint8_t, CProcessor::kMemorySize>;

// A run of PLAN lines: bytes [begin, end) of Plan::text, whose first line is number `line`.
struct PlanText {
    std::size_t begin = 0, end = 0;
    unsigned long long line = 1;
};

struct PlanCase {
    std::string name;
    std::uint64_t weight = 1;
    Visibility visibility = Visibility::Visible;
    unsigned long long line = 0;  // the `case` line
    PlanText lines;
    bool expectsRunning = false;  // an `expect running`: a run ending at its limit is no timeout
    bool random = false;          // draws random inputs
    bool same = false;            // compares with the reference
};

// The PLAN's text and its cases. A case is kept as a few bytes: where its `case` line starts
// and that line's number, each as the difference from the case before, and one byte of what
// its lines do; its name, weight and visibility are read again from its `case` line when it is
// asked for. So a PLAN costs its text and less than that again, even one of nothing but
// `case` lines (each at least 7 bytes, "case x" and its line end, and at most 3 bytes here).
class PlanCases {
  public:
    // Every line, its line end an LF (a CR before it and a BOM removed).
    const std::string& Text() const { return m_text; }
    std::size_t size() const { return m_whole ? 1 : m_count; }
    bool empty() const { return size() == 0; }
    // Case i, decoded (from the nearest of every 64th case on).
    PlanCase operator[](std::size_t i) const;

    // One case after the other, decoded as it goes.
    class Iterator {
      public:
        PlanCase operator*() const;
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

      private:
        friend class PlanCases;
        const PlanCases* m_cases = nullptr;
        std::size_t m_index = 0, m_byte = 0, m_offset = 0;
        unsigned long long m_line = 0;
    };
    Iterator begin() const;
    Iterator end() const;

    // For the reader that builds it: the text to append lines to; a `case` line starting at
    // byte `offset` of the text, on line `line`; and what a case's lines do, as PlanCase's
    // flags.
    enum Flags : std::uint8_t { kRandom = 1, kSame = 2, kExpectsRunning = 4 };
    std::string& TextToFill() { return m_text; }
    void Add(std::size_t offset, unsigned long long line, std::uint8_t flags);
    // The flags the prologue gives every case.
    void SetPrologueFlags(std::uint8_t flags) { m_prologueFlags = flags; }
    // A PLAN without `case` lines: one case "all" of these lines.
    void SetWhole(PlanText lines);
    // The bytes the cases take beside the text.
    std::size_t Bytes() const { return m_bytes.capacity() + m_every64.capacity() * sizeof(Mark); }

  private:
    struct Mark {
        std::size_t byte = 0, offset = 0;
        unsigned long long line = 0;
    };
    // Decodes the case at `byte` after the one at offset/line: its offset, line and flags, and
    // moves `byte` past it.
    void Next(std::size_t& byte, std::size_t& offset, unsigned long long& line,
              std::uint8_t& flags) const;
    PlanCase Make(std::size_t index, std::size_t byte, std::size_t offset,
                  unsigned long long line) const;

    std::string m_text;
    std::string m_bytes;          // per case: varint offset step, varint line step, flags
    std::vector<Mark> m_every64;  // before case 0, 64, 128, ...
    std::size_t m_count = 0;
    std::size_t m_lastOffset = 0;
    unsigned long long m_lastLine = 0;
    std::uint8_t m_prologueFlags = 0;
    bool m_whole = false;
    PlanText m_wholeLines;
};

struct Plan {
    std::string name;  // the path as given, "-" for standard input
    PlanText prologue;
    PlanCases cases;        // at least one: without `case` lines, the whole PLAN is "all"
    bool random = false;    // some case draws random inputs
    std::string reference;  // the reference solution's path as opened, empty for none
    Memory referenceMemory{};
    // Read from an exercise file (.tavx): what the student sees beside the visible cases.
    bool exercise = false;
    std::string title, task, starter;
    std::size_t hiddenCases = 0;  // the cases the teacher's PLAN adds, by count only
};

// The exercise file handed out: the title, the task, the starter source and the visible cases
// of plan, each `same` replaced by what the reference leaves for the case's fixed inputs.
// Returns "" and the file's text in `text`, or why it cannot be made (a visible case that
// compares random inputs with the reference would give its answers away).
std::string MakeExercise(const Plan& plan, const std::string& title, const std::string& task,
                         const std::string& starter, std::string& text);

// One line of a PLAN, parsed: a script command, or a line of the PLAN's own.
struct PlanStep {
    enum class Kind {
        Script,
        Skip,
        Case,
        Say,
        Reference,
        RandomPoke,
        RandomSet,
        Randomize,
        SameMem,
        SameRegister
    };
    Kind kind = Kind::Skip;
    Command command;   // Script
    std::string text;  // Say: the hint; Reference: the path; Case: the name
    std::uint32_t address = 0;
    std::uint64_t count = 0;  // RandomPoke, SameMem: the bytes; Case: the weight
    const RegisterInfo* reg = nullptr;
    std::vector<std::uint16_t> except;  // Randomize
    Visibility visibility = Visibility::Visible;
};
// Parses one PLAN line (its line end removed). Returns "" or the reason it is wrong.
std::string ParsePlanLine(std::string_view line, PlanStep& step);

// Reads and parses PLAN, and the reference it names. Returns an empty string, or the message for
// standard error (the whole "tavio: ..." text).
std::string ReadPlan(const std::string& path, bool json, Plan& plan);

// `tavio check PLAN`: what is wrong or doubtful in a PLAN, one note a line (an unreadable PLAN
// or reference is a note of the file as a whole).
std::vector<CheckNote> CheckPlan(const std::string& path);
bool IsPlanName(std::string_view path);  // ends in .plan or .tavx (an exercise file)

struct CaseResult {
    std::string name;
    std::uint64_t weight = 1;
    CaseStatus status = CaseStatus::Pass;
    std::uint64_t phases = 0;
    bool halted = false;
    std::vector<Failure> failures;
    std::vector<std::uint16_t> written;     // memory indices the case's runs changed
    std::vector<std::uint16_t> unexpected;  // those that no expectation of the case named
    std::string reason;                     // in words, empty for a pass
    std::vector<std::string> hints;         // the `say` lines after failed expectations
    Visibility visibility = Visibility::Visible;
    double seconds = 0;
};

struct FileResult {
    std::string path;
    std::string load = "ok";  // "ok", "unreadable", "empty", "malformed"
    std::string loadMessage;  // the reason a file could not be graded
    std::vector<CaseResult> cases;
    // Set when the cases were counted as they ran and only those that did not pass were kept
    // in `cases` (what the text report names), so that a PLAN of many cases is not held again
    // as results; then these count every case.
    bool folded = false;
    std::size_t caseCount = 0, failed = 0, timeouts = 0, errors = 0;
    std::vector<CheckNote> warnings;  // with --strict
    std::uint64_t phases = 0;
    std::size_t passed = 0;
    std::uint64_t weightPassed = 0, weightTotal = 0;
    std::uint64_t seed = 0;  // the seed its random inputs came from
    double seconds = 0;
};

// Text, CSV, JSON, JUnit and TAP report a class; the four course platforms' formats report one
// hand-in, as those platforms run a grader once per submission.
enum class ReportFormat {
    Text,
    Csv,
    Json,
    Junit,
    Tap,
    Gradescope,
    PrairieLearn,
    Classroom,
    CodeRunner
};
bool IsPlatformFormat(ReportFormat format);

struct GradeOptions {
    std::uint64_t maxPhases = 0;
    bool hasMaxPhases = false;
    double timeout = 0;  // seconds of wall time for each run, 0 for none
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;
    bool strict = false;
    bool json = false;         // --json: messages as JSON objects
    bool bom = false;          // --bom: a byte-order mark before a CSV report
    std::uint64_t seed = 0;    // the report's seed
    bool seedPerFile = false;  // --seed-per-file: each file's seed from the seed and its path
    std::string seedFrom;      // --seed-from TEXT: the file's seed from the seed and TEXT
    // The failures a case's result keeps, the first ones (0: all). The text report names only
    // the first, so `tavio test` keeps one there, however many expectations a case has.
    std::size_t keptFailures = 0;
};

// The seed of a file's random inputs: the report's, or derived from it and the file's path
// or the text given, so that each student gets a variant of their own that replays.
std::uint64_t FileSeed(const GradeOptions& options, const std::string& path);

// A file read for grading: its result with every case named (all `error` when it could not be
// loaded), and the memory a case starts from.
struct LoadedFile {
    FileResult result;
    Memory memory{};
};
// With nameCases false, result.cases stays empty (and weightTotal 0): for a caller that
// makes each case's result itself as it runs them.
LoadedFile LoadForGrading(const Plan& plan, const std::string& path, const GradeOptions& options,
                          bool nameCases = true);
// A hand-in given as source text (an online-text submission), named `name` in the report.
LoadedFile LoadSourceText(const Plan& plan, const std::string& name, std::string_view source,
                          const GradeOptions& options);
// The file's results named after the plan's cases (each an error when file.load is not "ok").
void NameCases(const Plan& plan, FileResult& file);
// Runs case `index` of plan on a fresh load of `memory` into `result` (named already), on a
// processor of its own with the history off; random inputs come from `seed`.
void GradeCase(const Plan& plan, std::size_t index, const Memory& memory,
               const GradeOptions& options, CaseResult& result, std::uint64_t seed = 0);
// What RunCase keeps with the load it begins with (the Machine's entry extra): the case's
// name, for a view that names the entry after it.
struct CaseLoad {
    std::string name;
};
// The same on a given machine, whatever its history setting: the load is one Change (a load
// whose extra is the CaseLoad), then the prologue and the case's lines run through it, so that
// with the history on a view can step back from the end of the case through its phases.
void RunCase(Machine& machine, const Plan& plan, std::size_t index, const Memory& memory,
             const GradeOptions& options, CaseResult& result, std::uint64_t seed = 0);
// What the reference leaves for each `same` of case `index` with the inputs of `seed`, in
// the order of the case's lines: one byte string per `same`.
std::vector<std::vector<std::uint8_t>> ReferenceValues(const Plan& plan, std::size_t index,
                                                       const GradeOptions& options,
                                                       std::uint64_t seed);
// The file's totals from its cases.
void FinishFile(FileResult& file);
// The result of case `index` of plan, named and not yet run (an error when file.load is not
// "ok").
CaseResult NamedCase(const PlanCase& c, const FileResult& file);
// Adds a case's result to a folded file's counts (FileResult::folded), keeping it only when it
// did not pass.
void FoldCase(FileResult& file, CaseResult&& result);
// The number of cases of a file's result, folded or not.
std::size_t CaseCount(const FileResult& file);
// Every case of plan on every file, one after the other, in the order given.
std::vector<FileResult> GradeFiles(const Plan& plan, const std::vector<std::string>& paths,
                                   const GradeOptions& options);
// `tavio test`'s exit status for these results: 3 when a file could not be graded, else 1
// when a case failed or timed out, else 0.
int GradeStatus(const std::vector<FileResult>& files);

// The report of all files in options.format; options.bom puts a UTF-8 byte-order mark before a
// CSV report; a PLAN with random inputs has its seeds printed (options.seed, and each file's
// when they are derived).
std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         const GradeOptions& options);
std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         ReportFormat format, bool bom = false);

}  // namespace tavio::grade
