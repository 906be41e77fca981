#include "cli/grade.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/input_file.h"
#include "cli/output_file.h"
#include "cli/session.h"
#include "cli/source_load.h"
#include "core/machine.h"
#include "core/text.h"
#include "files/hex_scan.h"

namespace tavio::cli {
namespace {

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "error line 7: "0F " has 3 characters" and the like.
std::string MalformedReason(const LoadReport& report) {
    if (report.line == 0) return "error: " + report.message;  // a source with errors
    const LoadResult& stop = report.stop;
    const std::string text = stop.lineText.substr(0, 65);
    const std::string shown = text.empty() ? std::string() : QuoteText(text) + " ";
    const std::string where = "error line " + std::to_string(report.line) + ": ";
    if (stop.code == MapCode::LineTooLong) return where + shown + "has more than 5 characters";
    if (stop.code == MapCode::LineLength) {
        const std::string& length = stop.arguments.front();
        if (length == "0") return where + "empty line";
        return where + shown + "has " + length + (length == "1" ? " character" : " characters");
    }
    return where + shown + ReasonText(stop, Language::English);
}

}  // namespace

const char* CaseStatusName(CaseStatus status) {
    switch (status) {
        case CaseStatus::Pass: return "pass";
        case CaseStatus::Fail: return "fail";
        case CaseStatus::Timeout: return "timeout";
        case CaseStatus::Error: return "error";
    }
    return "error";
}

std::string ReadPlan(const std::string& path, bool json, Plan& plan) {
    plan = Plan{};
    plan.name = path;
    SessionOptions names;
    names.json = json;
    names.scriptName = path;
    const auto plain = [json](const std::string& message) {
        return json ? JsonErrorLine(message) : "tavio: " + message;
    };
    if (path == "-" && StandardInputClosed()) return plain(kStandardInputClosed);
    InputFile file(path);
    if (!file.IsOpen()) return plain(EscapeText(path) + ": " + file.Reason());
    ScriptReader reader(file);
    std::string text;
    bool tooLong = false;
    Command command;
    while (reader.Next(text, tooLong)) {
        std::string error;
        if (tooLong) return ScriptMessage(names, reader.Number(), LongLineMessage());
        const LineKind kind = ParseLine(text, command, error);
        if (kind == LineKind::Error) return ScriptMessage(names, reader.Number(), error);
        if (kind == LineKind::Skip) continue;
        if (command.kind == Command::Kind::Load || command.kind == Command::Kind::Reload) {
            return ScriptMessage(names, reader.Number(),
                                 "a PLAN has no load: every case starts from a fresh load of "
                                 "FILE");
        }
        if (command.kind == Command::Kind::Case) {
            PlanCase c;
            c.name = command.text;
            c.weight = command.count;
            c.line = reader.Number();
            plan.cases.push_back(std::move(c));
            continue;
        }
        PlanLine line{reader.Number(), command};
        if (plan.cases.empty()) {
            plan.prologue.push_back(std::move(line));
        } else {
            if (command.kind == Command::Kind::ExpectRunning)
                plan.cases.back().expectsRunning = true;
            plan.cases.back().lines.push_back(std::move(line));
        }
    }
    if (file.Error() != 0) {
        return plain(EscapeText(file.Name()) + ": " + file.Reason());
    }
    if (plan.cases.empty()) {
        PlanCase all;
        all.name = "all";
        all.line = 1;
        for (const PlanLine& l : plan.prologue)
            if (l.command.kind == Command::Kind::ExpectRunning) all.expectsRunning = true;
        all.lines = std::move(plan.prologue);
        plan.prologue.clear();
        plan.cases.push_back(std::move(all));
    }
    return {};
}

LoadedFile LoadForGrading(const Plan& plan, const std::string& path, const TestOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    LoadedFile loaded;
    FileResult& file = loaded.result;
    file.path = path;
    LoadReport report;
    std::string bytes;
    std::string diagnostics;
    OutBuffer discard(diagnostics);  // an assembler's messages: the report gives the count
    if (IsSourceName(path)) {
        report = ReadProgram(path, FileKind::Source, loaded.memory, discard);
    } else if (options.strict || path == "-") {
        // Read once, for the check, the load and the reason alike (standard input cannot be
        // read twice).
        std::string error;
        if (ReadWholeFile(path, bytes, error)) {
            if (options.strict) file.warnings = CheckMapText(bytes);
            report = ReadMapText(path, bytes, loaded.memory);
        } else {
            report.outcome = LoadReport::Outcome::Unreadable;
            report.message = error;
        }
    } else {
        report = ReadMap(path, loaded.memory);
    }
    switch (report.outcome) {
        case LoadReport::Outcome::Loaded: break;
        case LoadReport::Outcome::Empty:
            file.load = "empty";
            file.loadMessage = "error: empty file";
            break;
        case LoadReport::Outcome::Malformed:
            file.load = "malformed";
            file.loadMessage = MalformedReason(report);
            break;
        case LoadReport::Outcome::Unreadable:
            file.load = "unreadable";
            file.loadMessage = "error: " + report.message;
            break;
    }
    for (const PlanCase& c : plan.cases) {
        CaseResult r;
        r.name = c.name;
        r.weight = c.weight;
        file.weightTotal += c.weight;
        if (file.load != "ok") {
            r.status = CaseStatus::Error;
            r.reason = file.loadMessage;
        }
        file.cases.push_back(std::move(r));
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    file.seconds = spent.count();
    return loaded;
}

void GradeCase(const Plan& plan, std::size_t index, const Memory& memory,
               const TestOptions& options, CaseResult& r) {
    const auto start = std::chrono::steady_clock::now();
    const PlanCase& c = plan.cases[index];
    std::string discarded;
    OutBuffer out(discarded);
    OutBuffer err(discarded);
    SessionOptions so;
    so.scriptName = plan.name;
    so.limit = options.hasMaxPhases ? options.maxPhases : 1000000;
    so.limitFixed = options.hasMaxPhases;
    so.wallSeconds = options.timeout;
    CProcessor cpu;
    Machine machine(cpu);
    ApplyLoad(machine, memory);
    Session session(machine, out, err, so);
    session.SetCase(c.name);
    session.ResetTracking();
    std::vector<std::uint16_t> allowed;
    bool stopped = false;
    const auto runLines = [&](const std::vector<PlanLine>& lines) {
        for (const PlanLine& l : lines) {
            if (stopped) return;
            std::string error;
            session.Execute(l.command, l.line, error);
            discarded.clear();
            if (l.command.kind == Command::Kind::ExpectMem) {
                for (std::size_t i = 0; i < l.command.bytes.size(); ++i)
                    allowed.push_back(static_cast<std::uint16_t>(l.command.address + i));
            }
            if (l.command.kind == Command::Kind::ExpectUnchanged) {
                allowed.insert(allowed.end(), l.command.except.begin(), l.command.except.end());
            }
            // A case stops at its first timeout, so that it costs no more than its limit.
            if (session.WallTimedOut() || (session.TimedOut() && !c.expectsRunning)) {
                stopped = true;
            }
        }
    };
    runLines(plan.prologue);
    runLines(c.lines);
    r.phases = machine.Phases();
    r.halted = cpu.m_halted != 0;
    r.failures = session.Failures();
    // The bytes the case's runs changed, and among them those that no expectation allowed.
    const auto& before = session.FirstBefore();
    std::string strays;
    std::size_t strayCount = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == cpu.m_memory[i]) continue;
        const auto a = static_cast<std::uint16_t>(i);
        r.written.push_back(a);
        if (std::find(allowed.begin(), allowed.end(), a) != allowed.end()) continue;
        r.unexpected.push_back(a);
        if (++strayCount <= 8) {
            strays += (strays.empty() ? "" : ", ") + HexText(a, 3) + " " + HexText(before[i]) +
                      "->" + HexText(cpu.m_memory[i]);
        }
    }
    if (strayCount > 8) strays += " and " + std::to_string(strayCount - 8) + " more";
    const std::string loop = HexText(session.LoopLow()) + "-" + HexText(session.LoopHigh());
    if (session.WallTimedOut()) {
        r.status = CaseStatus::Timeout;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.timeout);
        r.reason = "no HLT within " + std::string(seconds) + " s of wall time (" +
                   std::to_string(r.phases) + " phases, looping in " + loop + ")";
    } else if (session.TimedOut() && !c.expectsRunning) {
        r.status = CaseStatus::Timeout;
        r.reason = "no HLT within " + std::to_string(session.TimeoutLimit()) +
                   " phases (looping in " + loop + ")";
    } else if (!r.failures.empty()) {
        r.status = CaseStatus::Fail;
        r.reason = r.failures.front().reason;
        if (strayCount > 0) r.reason += "; also wrote " + strays;
    } else {
        r.status = CaseStatus::Pass;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    r.seconds = spent.count();
}

void FinishFile(FileResult& file) {
    for (const CaseResult& c : file.cases) {
        file.phases += c.phases;
        file.seconds += c.seconds;
        if (c.status != CaseStatus::Pass) continue;
        ++file.passed;
        file.weightPassed += c.weight;
    }
}

namespace {

struct Totals {
    std::size_t cases = 0, passed = 0, failed = 0, timeouts = 0, errors = 0;
};

Totals Count(const std::vector<FileResult>& files) {
    Totals t;
    for (const FileResult& f : files) {
        for (const CaseResult& c : f.cases) {
            ++t.cases;
            switch (c.status) {
                case CaseStatus::Pass: ++t.passed; break;
                case CaseStatus::Fail: ++t.failed; break;
                case CaseStatus::Timeout: ++t.timeouts; break;
                case CaseStatus::Error: ++t.errors; break;
            }
        }
    }
    return t;
}

std::string Summary(const std::vector<FileResult>& files) {
    const Totals t = Count(files);
    return Plural(files.size(), "file", "files") + ", " + Plural(t.cases, "case", "cases") + ": " +
           std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed, " +
           Plural(t.timeouts, "timeout", "timeouts") + ", " + Plural(t.errors, "error", "errors");
}

std::string Score(const FileResult& f) {
    return std::to_string(f.weightPassed) + "/" + std::to_string(f.weightTotal);
}

// The first reason of a file, with its case's name: "ramp: mem 190 is 78, expected 88".
std::string FirstReason(const FileResult& f) {
    if (f.load != "ok") return f.loadMessage;
    for (const CaseResult& c : f.cases)
        if (c.status != CaseStatus::Pass) return EscapeText(c.name) + ": " + c.reason;
    return {};
}

std::string TextReport(const std::vector<FileResult>& files) {
    std::string out;
    for (const FileResult& f : files) {
        out += EscapeText(f.path) + ": " + std::to_string(f.passed) + "/" +
               std::to_string(f.cases.size()) + " passed, score " + Score(f);
        if (f.load == "ok") out += ", " + Plural(f.phases, "phase", "phases");
        const std::string reason = FirstReason(f);
        if (!reason.empty()) out += "; " + reason;
        out += '\n';
        for (const CheckNote& n : f.warnings)
            out += "  " + FormatNote(f.path, n, false) + "\n";
    }
    return out + Summary(files) + "\n";
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvReport(const std::vector<FileResult>& files) {
    std::string out = "file,case,status,phases,message,score\r\n";
    for (const FileResult& f : files) {
        const std::string score = Score(f);  // the file's, on each of its rows
        for (const CaseResult& c : f.cases) {
            out += CsvField(f.path) + "," + CsvField(c.name) + "," + CaseStatusName(c.status) +
                   "," + std::to_string(c.phases) + "," + CsvField(c.reason) + "," + score + "\r\n";
        }
    }
    return out;
}

std::string Addresses(const std::vector<std::uint16_t>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i == 0 ? "" : ",") + std::to_string(list[i]);
    return out + "]";
}

std::string Fraction(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(a) / static_cast<double>(b));
    return text;
}

std::string JsonReport(const Plan& plan, const std::vector<FileResult>& files) {
    const Totals t = Count(files);
    std::string out = "{\"format\":\"tavio-test\",\"version\":1,\"plan\":" + JsonString(plan.name) +
                      ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileResult& f = files[i];
        out += std::string(i == 0 ? "" : ",") + "\n{\"file\":" + JsonString(f.path) +
               ",\"load\":" + JsonString(f.load);
        if (f.load != "ok") out += ",\"message\":" + JsonString(f.loadMessage);
        out += ",\"passed\":" + std::to_string(f.passed) +
               ",\"total\":" + std::to_string(f.cases.size()) +
               ",\"weight_passed\":" + std::to_string(f.weightPassed) +
               ",\"weight_total\":" + std::to_string(f.weightTotal) +
               ",\"score\":" + Fraction(f.weightPassed, f.weightTotal) +
               ",\"phases\":" + std::to_string(f.phases) + ",\"cases\":[";
        for (std::size_t j = 0; j < f.cases.size(); ++j) {
            const CaseResult& c = f.cases[j];
            out += std::string(j == 0 ? "" : ",") + "{\"case\":" + JsonString(c.name) +
                   ",\"status\":\"" + CaseStatusName(c.status) +
                   "\",\"weight\":" + std::to_string(c.weight) +
                   ",\"phases\":" + std::to_string(c.phases) +
                   ",\"halted\":" + (c.halted ? "true" : "false") +
                   ",\"message\":" + JsonString(c.reason) + ",\"failures\":[";
            for (std::size_t k = 0; k < c.failures.size(); ++k) {
                const Failure& x = c.failures[k];
                out += std::string(k == 0 ? "" : ",") + "{\"line\":" + std::to_string(x.line) +
                       ",\"expectation\":" + JsonString(x.expectation) +
                       ",\"actual\":" + JsonString(x.got) + "}";
            }
            out += "],\"written\":" + Addresses(c.written) +
                   ",\"unexpected_writes\":" + Addresses(c.unexpected) + "}";
        }
        out += "],\"warnings\":[";
        for (std::size_t j = 0; j < f.warnings.size(); ++j) {
            out += std::string(j == 0 ? "" : ",") +
                   "{\"line\":" + std::to_string(f.warnings[j].line) + ",\"severity\":\"" +
                   (f.warnings[j].error ? "error" : "warning") +
                   "\",\"message\":" + JsonString(f.warnings[j].message) + "}";
        }
        out += "]}";
    }
    out += "\n],\"summary\":{\"files\":" + std::to_string(files.size()) +
           ",\"cases\":" + std::to_string(t.cases) + ",\"passed\":" + std::to_string(t.passed) +
           ",\"failed\":" + std::to_string(t.failed) +
           ",\"timeouts\":" + std::to_string(t.timeouts) +
           ",\"errors\":" + std::to_string(t.errors) + "}}\n";
    return out;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", s);
    return text;
}

std::string JunitReport(const std::vector<FileResult>& files) {
    const Totals t = Count(files);
    double total = 0;
    for (const FileResult& f : files)
        total += f.seconds;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tavio test\" tests=\"" +
        std::to_string(t.cases) + "\" failures=\"" + std::to_string(t.failed + t.timeouts) +
        "\" errors=\"" + std::to_string(t.errors) + "\" time=\"" + Seconds(total) + "\">\n";
    for (const FileResult& f : files) {
        std::size_t failures = 0, errors = 0;
        for (const CaseResult& c : f.cases) {
            failures += c.status == CaseStatus::Fail || c.status == CaseStatus::Timeout;
            errors += c.status == CaseStatus::Error;
        }
        const std::string name = XmlText(f.path);
        out += "  <testsuite name=\"" + name + "\" tests=\"" + std::to_string(f.cases.size()) +
               "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
               std::to_string(errors) + "\" skipped=\"0\" time=\"" + Seconds(f.seconds) + "\">\n";
        out +=
            "    <properties><property name=\"score\" value=\"" + Score(f) + "\"/></properties>\n";
        for (const CaseResult& c : f.cases) {
            out += "    <testcase name=\"" + XmlText(c.name) + "\" classname=\"" + name +
                   "\" time=\"" + Seconds(c.seconds) + "\"";
            if (c.status == CaseStatus::Pass) {
                out += "/>\n";
                continue;
            }
            const char* element = c.status == CaseStatus::Error ? "error" : "failure";
            out += ">\n      <" + std::string(element) + " message=\"" + XmlText(c.reason) +
                   "\" type=\"" + CaseStatusName(c.status) + "\">" + XmlText(c.reason);
            for (const Failure& x : c.failures)
                out += "\nline " + std::to_string(x.line) + ": " + XmlText(x.expectation) +
                       ": got " + XmlText(x.got);
            out += "</" + std::string(element) + ">\n    </testcase>\n";
        }
        // After the testcases, as the schema orders a testsuite's children.
        if (!f.warnings.empty()) {
            out += "    <system-out>";
            for (const CheckNote& n : f.warnings)
                out += XmlText(FormatNote(f.path, n, false)) + "\n";
            out += "</system-out>\n";
        }
        out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
}

// TAP descriptions: no '#' (it starts a directive) and no line end.
std::string TapText(const std::string& text) {
    std::string out;
    for (const char c : EscapeText(text)) {
        if (c == '#') out += '\\';
        out += c;
    }
    return out;
}

std::string TapReport(const std::vector<FileResult>& files) {
    const Totals t = Count(files);
    std::string out = "TAP version 13\n1.." + std::to_string(t.cases) + "\n";
    std::size_t n = 0;
    for (const FileResult& f : files) {
        for (const CaseResult& c : f.cases) {
            ++n;
            out += std::string(c.status == CaseStatus::Pass ? "ok " : "not ok ") +
                   std::to_string(n) + " - " + TapText(f.path) + ": " + TapText(c.name) + "\n";
            if (c.status == CaseStatus::Pass) continue;
            out += "  ---\n  status: " + std::string(CaseStatusName(c.status)) +
                   "\n  message: " + JsonString(c.reason) +
                   "\n  phases: " + std::to_string(c.phases) + "\n  ...\n";
        }
        out += "# " + TapText(f.path) + ": score " + Score(f) + "\n";
        for (const CheckNote& w : f.warnings)
            out += "# " + FormatNote(f.path, w, false) + "\n";
    }
    return out + "# " + Summary(files) + "\n";
}

}  // namespace

std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         ReportFormat format) {
    switch (format) {
        case ReportFormat::Text: return TextReport(files);
        case ReportFormat::Csv: return CsvReport(files);
        case ReportFormat::Json: return JsonReport(plan, files);
        case ReportFormat::Junit: return JunitReport(files);
        case ReportFormat::Tap: return TapReport(files);
    }
    return {};
}

int RunTest(const std::string& planPath, const std::vector<std::string>& paths,
            const TestOptions& options, OutBuffer& out, OutBuffer& err) {
    const auto fail = [&](const std::string& line) {
        out.Flush();
        err.Write(line + "\n");
        err.Flush();
        return 2;
    };
    Plan plan;
    const std::string problem = ReadPlan(planPath, options.json, plan);
    if (!problem.empty()) return fail(problem);
    std::size_t fromStdin = 0;
    for (const std::string& p : paths) {
        fromStdin += p == "-";
    }
    if (fromStdin > 0 && StandardInputClosed()) {
        return fail(options.json ? JsonErrorLine(kStandardInputClosed)
                                 : std::string("tavio: ") + kStandardInputClosed);
    }
    if (fromStdin > 1 || (fromStdin == 1 && planPath == "-")) {
        const std::string m = "standard input (-) can be given once";
        return fail(options.json ? JsonErrorLine(m) : "tavio: " + m + " (see tavio test --help)");
    }

    unsigned jobs =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    if constexpr (!kHasThreads) {
        if (jobs > 1 && options.jobs != 0) {
            err.Write(options.json
                          ? "{\"type\":\"note\",\"message\":" + JsonString(kNoThreadsNote) + "}\n"
                          : std::string("tavio: note: ") + kNoThreadsNote + "\n");
        }
        jobs = 1;
    }
    // Runs work(i) for i below n on `jobs` threads, each taking the next i; whatever the
    // scheduling, every result lands at its own index, so the report keeps the argument order.
    const auto parallel = [jobs](std::size_t n, const std::function<void(std::size_t)>& work) {
        const auto threads = static_cast<unsigned>(std::min<std::size_t>(jobs, n));
        if (threads <= 1) {
            for (std::size_t i = 0; i < n; ++i)
                work(i);
            return;
        }
        std::atomic<std::size_t> next{0};
        // An exception (out of memory) ends the work and reaches the caller's thread.
        std::mutex failedLock;
        std::exception_ptr failed;
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < threads; ++w) {
            workers.emplace_back([&] {
                try {
                    for (std::size_t i; (i = next.fetch_add(1)) < n;)
                        work(i);
                } catch (...) {
                    next = n;
                    const std::lock_guard<std::mutex> hold(failedLock);
                    if (!failed) failed = std::current_exception();
                }
            });
        }
        for (std::thread& t : workers)
            t.join();
        if (failed) std::rethrow_exception(failed);
    };
    std::vector<LoadedFile> loaded(paths.size());
    parallel(paths.size(),
             [&](std::size_t i) { loaded[i] = LoadForGrading(plan, paths[i], options); });
    // Then every case of every loadable file, one work item each, so that a few slow files
    // spread over the threads too.
    std::vector<std::pair<std::size_t, std::size_t>> items;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].result.load != "ok") continue;
        for (std::size_t j = 0; j < plan.cases.size(); ++j)
            items.emplace_back(i, j);
    }
    parallel(items.size(), [&](std::size_t k) {
        const auto [i, j] = items[k];
        GradeCase(plan, j, loaded[i].memory, options, loaded[i].result.cases[j]);
    });
    std::vector<FileResult> results;
    results.reserve(loaded.size());
    for (LoadedFile& l : loaded) {
        FinishFile(l.result);
        results.push_back(std::move(l.result));
    }

    const std::string report = FormatReport(plan, results, options.format);
    const Totals t = Count(results);
    const int status = t.errors > 0 ? 3 : t.failed > 0 || t.timeouts > 0 ? 1 : 0;
    if (options.output.empty()) {
        out.Write(report);
    } else {
        if (const std::string reason = SaveText(options.output, report); !reason.empty()) {
            const std::string m = EscapeText(options.output) + ": " + reason;
            // Where several statuses apply, the highest wins.
            return std::max(status, fail(options.json ? JsonErrorLine(m) : "tavio: " + m));
        }
    }
    return status;
}

}  // namespace tavio::cli
