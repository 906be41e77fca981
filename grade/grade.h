// Grading as a library: the PLAN reader, the case runner and the report writers that `tavio
// test`, the source window's self-check and the browser edition share. Core and files only, and
// no threads: a caller that wants several jobs runs cases on its own threads (each case owns its
// processor, or runs on the Machine it is given).
//
// PLAN is a script without `load`: the lines before the first `case` are a prologue that
// every case runs first; each case starts from a fresh load of FILE and gets one status.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/processor.h"
#include "grade/check.h"
#include "grade/script.h"

namespace tavio::grade {

enum class CaseStatus { Pass, Fail, Timeout, Error };
const char* CaseStatusName(CaseStatus status);  // "pass", "fail", "timeout", "error"

struct PlanLine {
    unsigned long long line = 0;
    Command command;
};

struct PlanCase {
    std::string name;
    std::uint64_t weight = 1;
    unsigned long long line = 0;
    std::vector<PlanLine> lines;
    bool expectsRunning = false;  // an `expect running`: a run ending at its limit is no timeout
};

struct Plan {
    std::string name;  // the path as given, "-" for standard input
    std::vector<PlanLine> prologue;
    std::vector<PlanCase> cases;  // at least one: without `case` lines, the whole PLAN is "all"
};

// Reads and parses PLAN. Returns an empty string, or the message for standard error (the
// whole "tavio: ..." text).
std::string ReadPlan(const std::string& path, bool json, Plan& plan);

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
    double seconds = 0;
};

struct FileResult {
    std::string path;
    std::string load = "ok";  // "ok", "unreadable", "empty", "malformed"
    std::string loadMessage;  // the reason a file could not be graded
    std::vector<CaseResult> cases;
    std::vector<CheckNote> warnings;  // with --strict
    std::uint64_t phases = 0;
    std::size_t passed = 0;
    std::uint64_t weightPassed = 0, weightTotal = 0;
    double seconds = 0;
};

enum class ReportFormat { Text, Csv, Json, Junit, Tap };

struct GradeOptions {
    std::uint64_t maxPhases = 0;
    bool hasMaxPhases = false;
    double timeout = 0;  // seconds of wall time for each run, 0 for none
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;
    bool strict = false;
    bool json = false;  // --json: messages as JSON objects
    bool bom = false;   // --bom: a byte-order mark before a CSV report
};

using Memory = std::array<std::uint8_t, CProcessor::kMemorySize>;

// A file read for grading: its result with every case named (all `error` when it could not be
// loaded), and the memory a case starts from.
struct LoadedFile {
    FileResult result;
    Memory memory{};
};
LoadedFile LoadForGrading(const Plan& plan, const std::string& path, const GradeOptions& options);
// Runs case `index` of plan on a fresh load of `memory` into `result` (named already), on a
// processor of its own with the history off.
void GradeCase(const Plan& plan, std::size_t index, const Memory& memory,
               const GradeOptions& options, CaseResult& result);
// What RunCase keeps with the load it begins with (the Machine's entry extra): the case's
// name, for a view that names the entry after it.
struct CaseLoad {
    std::string name;
};
// The same on a given machine, whatever its history setting: the load is one Change (a load
// whose extra is the CaseLoad), then the prologue and the case's lines run through it, so that
// with the history on a view can step back from the end of the case through its phases.
void RunCase(Machine& machine, const Plan& plan, std::size_t index, const Memory& memory,
             const GradeOptions& options, CaseResult& result);
// The file's totals from its cases.
void FinishFile(FileResult& file);
// Every case of plan on every file, one after the other, in the order given.
std::vector<FileResult> GradeFiles(const Plan& plan, const std::vector<std::string>& paths,
                                   const GradeOptions& options);
// `tavio test`'s exit status for these results: 3 when a file could not be graded, else 1
// when a case failed or timed out, else 0.
int GradeStatus(const std::vector<FileResult>& files);

// The report of all files in one of the formats; bom puts a UTF-8 byte-order mark before a
// CSV report.
std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         ReportFormat format, bool bom = false);

}  // namespace tavio::grade
