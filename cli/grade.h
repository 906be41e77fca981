// `tavio test PLAN FILE...`: every case of PLAN on every FILE, and one report.
//
// PLAN is a script without `load`: the lines before the first `case` are a prologue that
// every case runs first; each case starts from a fresh load of FILE and gets one status.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/jobs.h"
#include "cli/out_buffer.h"
#include "cli/script.h"
#include "core/processor.h"

namespace tavio::cli {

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

struct TestOptions {
    std::uint64_t maxPhases = 0;
    bool hasMaxPhases = false;
    double timeout = 0;  // seconds of wall time for each run, 0 for none
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;
    std::string output;  // empty for standard output
    unsigned jobs = 0;   // 0: the machine's cores
    bool strict = false;
    bool json = false;  // --json: messages as JSON objects
};

using Memory = std::array<std::uint8_t, CProcessor::kMemorySize>;

// A file read for grading: its result with every case named (all `error` when it could not be
// loaded), and the memory a case starts from.
struct LoadedFile {
    FileResult result;
    Memory memory{};
};
LoadedFile LoadForGrading(const Plan& plan, const std::string& path, const TestOptions& options);
// Runs case `index` of plan on a fresh load of `memory` into `result` (named already).
void GradeCase(const Plan& plan, std::size_t index, const Memory& memory,
               const TestOptions& options, CaseResult& result);
// The file's totals from its cases.
void FinishFile(FileResult& file);

// The report of all files in one of the formats.
std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         ReportFormat format);

// `tavio test`: returns the exit status (0 every case passed, 1 a case failed or timed out,
// 2 usage, unreadable PLAN or output error, 3 some file could not be graded).
int RunTest(const std::string& plan, const std::vector<std::string>& files,
            const TestOptions& options, OutBuffer& out, OutBuffer& err);

}  // namespace tavio::cli
