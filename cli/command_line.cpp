#include "cli/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "cli/asm_command.h"
#include "cli/exercise_command.h"
#include "cli/help_text.h"
#include "cli/test_command.h"
#include "core/machine.h"
#include "core/phase_text.h"
#include "core/processor.h"
#include "core/text.h"
#include "files/memory_map.h"
#include "grade/arguments.h"
#include "grade/check.h"
#include "grade/input_file.h"
#include "grade/output_file.h"
#include "grade/script.h"
#include "grade/session.h"
#include "grade/source_load.h"
#include "grade/state_line.h"

#ifndef TAVIO_VERSION
#define TAVIO_VERSION "unknown"
#endif

namespace tavio::cli {

using namespace tavio::grade;
namespace {

bool json = false;  // --json anywhere on the command line

std::string ErrorLine(const std::string& message) {
    return json ? JsonErrorLine(message) + "\n" : "tavio: " + message + "\n";
}

// An error: one line on standard error, status 2.
int Failure(OutBuffer& out, OutBuffer& err, const std::string& message) {
    out.Flush();
    err.Write(ErrorLine(message));
    return 2;
}

// A usage error, which also points to the help.
int Usage(OutBuffer& out, OutBuffer& err, const std::string& message) {
    return Failure(out, err, message + " (see tavio --help)");
}

void Warn(OutBuffer& out, OutBuffer& err, const std::string& message) {
    out.Flush();
    err.Write(json ? "{\"type\":\"warning\",\"message\":" + JsonString(message) + "}\n"
                   : "warning: " + message + "\n");
    err.Flush();
}

// The operands of a command, and its options where it has any.
struct CommandArguments {
    std::vector<std::string> operands;
    bool trace = false;
    bool explain = false;
    bool strict = false;
    std::uint64_t maxPhases = kDefaultRunPhases;
    bool hasMaxPhases = false;
    TestOptions test;
    FileKind kind = FileKind::Auto;
};

// SECONDS: a decimal number with an optional fraction, above 0.
bool ParseSeconds(const std::string& text, double& seconds) {
    const std::size_t dot = text.find('.');
    std::uint64_t whole = 0, fraction = 0;
    const std::string a = text.substr(0, dot);
    const std::string b = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if ((a.empty() && b.empty()) || (dot != std::string::npos && b.empty())) return false;
    if (!a.empty() && !ParseCount(a, 100000000, whole)) return false;
    if (!b.empty() && (b.size() > 9 || !ParseCount(b, UINT64_MAX, fraction))) return false;
    double f = static_cast<double>(fraction);
    for (std::size_t i = 0; i < b.size(); ++i)
        f /= 10;
    seconds = static_cast<double>(whole) + f;
    return seconds > 0;
}

bool Takes(const std::string& command, const std::string& option) {
    if (option == "--max-phases") return command == "run" || command == "test";
    if (option == "--trace" || option == "--explain") return command == "run";
    if (option == "--strict") return command == "test" || command == "check";
    if (option == "--bom" || option == "--seed" || option == "--seed-per-file" ||
        option == "--seed-from" || option == "--moodle-worksheet" ||
        option == "--moodle-submissions" || option == "--moodle-columns" || option == "-o")
        return command == "test";
    return command == "test" && (option == "--timeout" || option == "--format" ||
                                 option == "--output" || option == "--jobs");
}

// Parses what follows the command name. Returns an error message, empty when all is well.
std::string ParseCommandArguments(const std::string& command, const std::vector<std::string>& args,
                                  std::size_t first, CommandArguments& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if ((command == "run" || command == "disasm" || command == "normalize" ||
             command == "check") &&
            ParseFileKindOption(arg, parsed.kind)) {
            continue;  // --source or --map: how FILE is read
        }
        const std::size_t eq = arg.find('=');
        const std::string option = arg.substr(0, eq);
        if (!Takes(command, option)) return "unknown option " + Quote(arg) + " for " + command;
        if (option == "--seed-per-file") {
            if (eq != std::string::npos) return option + " takes no value";
            parsed.test.seedPerFile = true;
            continue;
        }
        if (option == "--trace" || option == "--explain" || option == "--strict" ||
            option == "--bom") {
            if (eq != std::string::npos) return option + " takes no value";
            (option == "--trace"     ? parsed.trace
             : option == "--explain" ? parsed.explain
             : option == "--strict"  ? parsed.strict
                                     : parsed.test.bom) = true;
            if (parsed.trace && parsed.explain)
                return "--trace and --explain cannot be used together";
            continue;
        }
        std::string value;
        if (eq == std::string::npos) {
            if (i + 1 == args.size()) {
                return option + " needs " +
                       (option == "--max-phases" || option == "--jobs" ? "a count N"
                        : option == "--seed"                           ? "a decimal SEED"
                        : option == "--seed-from"                      ? "TEXT"
                        : option == "--moodle-columns"                 ? "ID,GRADE,MAX,FEEDBACK"
                        : option == "--timeout"                        ? "SECONDS"
                        : option == "--format"                         ? "a format"
                                                                       : "a PATH");
            }
            value = args[++i];
        } else {
            value = arg.substr(eq + 1);
        }
        if (option == "--max-phases") {
            if (!ParseCount(value, UINT64_MAX, parsed.maxPhases)) {
                return "--max-phases takes a decimal count, not " + Quote(value);
            }
            parsed.hasMaxPhases = true;
        } else if (option == "--seed") {
            if (!ParseCount(value, UINT64_MAX, parsed.test.seed)) {
                return "--seed takes a decimal SEED, not " + Quote(value);
            }
            parsed.test.seedGiven = true;
        } else if (option == "--moodle-worksheet" || option == "--moodle-submissions") {
            if (value.empty()) return option + " needs a PATH";
            (option == "--moodle-worksheet" ? parsed.test.moodleWorksheet
                                            : parsed.test.moodleSubmissions) = value;
        } else if (option == "--moodle-columns") {
            std::vector<std::string> names;
            std::size_t from = 0;
            for (std::size_t comma; (comma = value.find(',', from)) != std::string::npos;
                 from = comma + 1)
                names.push_back(value.substr(from, comma - from));
            names.push_back(value.substr(from));
            if (names.size() != 4 || std::any_of(names.begin(), names.end(),
                                                 [](const std::string& n) { return n.empty(); }))
                return "--moodle-columns takes four headers ID,GRADE,MAX,FEEDBACK, not " +
                       Quote(value);
            parsed.test.moodleColumns = names;
        } else if (option == "--seed-from") {
            if (value.empty()) return "--seed-from needs TEXT (a student's id)";
            parsed.test.seedFrom = value;
        } else if (option == "--jobs") {
            std::uint64_t jobs = 0;
            if (!ParseCount(value, 1024, jobs) || jobs == 0) {
                return "--jobs takes a decimal count 1 to 1024, not " + Quote(value);
            }
            parsed.test.jobs = static_cast<unsigned>(jobs);
        } else if (option == "--timeout") {
            if (!ParseSeconds(value, parsed.test.timeout)) {
                return "--timeout takes SECONDS above 0 (as in 2 or 0.5), not " + Quote(value);
            }
        } else if (option == "--format") {
            static const std::pair<const char*, ReportFormat> kFormats[] = {
                {"text", ReportFormat::Text},
                {"csv", ReportFormat::Csv},
                {"json", ReportFormat::Json},
                {"junit", ReportFormat::Junit},
                {"tap", ReportFormat::Tap},
                {"gradescope", ReportFormat::Gradescope},
                {"prairielearn", ReportFormat::PrairieLearn},
                {"classroom", ReportFormat::Classroom},
                {"coderunner", ReportFormat::CodeRunner}};
            bool known = false;
            for (const auto& [name, format] : kFormats) {
                if (value == name) {
                    parsed.test.format = format;
                    known = true;
                }
            }
            if (!known) {
                return "--format takes text, csv, json, junit, tap, gradescope, prairielearn, "
                       "classroom or coderunner, not " +
                       Quote(value);
            }
            parsed.test.formatGiven = true;
        } else {  // --output, -o
            if (value.empty()) return "--output needs a PATH";
            parsed.test.output = value;
        }
    }
    return {};
}

// One line of --explain: the phase log's columns, or a JSON object of them.
void PrintExplained(const CurrentInstruction& instruction, const MachineState& before,
                    const MachineState& after, OutBuffer& out) {
    if (!json) {
        out.Write(InstructionColumnText(instruction) + "  " + PhaseColumnText(before, after) +
                  "\n");
        return;
    }
    out.Write("{\"address\":" + std::to_string(instruction.address) +
              ",\"opcode\":" + std::to_string(instruction.opcode) + ",\"instruction\":" +
              JsonString(ExecutionText(instruction.opcode, instruction.operand)) +
              ",\"phase\":" + std::to_string(before.phase) +
              ",\"words\":" + JsonString(PhaseDoneText(before, after)) + "}\n");
}

// run on a loaded machine: the final state, or a state line after every phase with --trace,
// or the words of every phase with --explain and then the final state.
int RunLoaded(Machine& machine, const CommandArguments& a, OutBuffer& out) {
    CProcessor& cpu = machine.Processor();
    if (a.explain) {
        // Like a trace, the processor steps itself; the address of the instruction under way
        // is kept here as the Machine would keep it.
        const std::uint64_t loaded = machine.Phases();
        std::uint8_t address = machine.Current().address;
        std::uint64_t n = 0;
        while (n < a.maxPhases && !cpu.m_halted && !out.Failed()) {
            const MachineState before = MachineState::Of(cpu);
            const CurrentInstruction instruction = CurrentInstructionOf(cpu, address);
            address = instruction.address;
            cpu.Step(0);
            ++n;
            PrintExplained(instruction, before, MachineState::Of(cpu), out);
        }
        out.Commit(FormatStateLine(cpu, loaded + n, json, out.Reserve(kMaxStateLine)));
    } else if (a.trace) {
        // A trace needs no history and no diff: the processor steps itself, and the count of
        // phases is the loaded one plus those run here.
        const std::uint64_t loaded = machine.Phases();
        std::uint64_t n = 0;
        while (n < a.maxPhases && !cpu.m_halted && !out.Failed()) {
            cpu.Step(0);
            ++n;
            out.Commit(FormatStateLine(cpu, loaded + n, json, out.Reserve(kMaxStateLine)));
        }
        if (n == 0) PrintState(machine, json, out);
    } else {
        RunSteps(machine, a.maxPhases);
        PrintState(machine, json, out);
    }
    return cpu.m_halted ? 0 : 1;
}

int ExecScript(const std::vector<std::string>& operands, OutBuffer& out, OutBuffer& err) {
    const std::string path = operands.empty() ? std::string("-") : operands[0];
    if (path == "-" && StandardInputClosed()) return Failure(out, err, kStandardInputClosed);
    InputFile script(path);
    if (!script.IsOpen()) {
        return Failure(out, err, EscapeText(path) + ": " + script.Reason());
    }
    CProcessor cpu;
    Machine machine(cpu);
    SessionOptions options;
    options.json = json;
    options.scriptName = path;
    return RunScript(script, machine, out, err, options);
}

bool IsCommand(const std::string& name) {
    return name == "run" || name == "disasm" || name == "normalize" || name == "exec" ||
           name == "test" || name == "check" || name == "asm" || name == "exercise";
}

int Dispatch(std::vector<std::string> args, OutBuffer& out, OutBuffer& err) {
    // --json may come anywhere before "--".
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        if (args[i] == "--json") {
            json = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("-"); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.Write(FullHelp());
            return 0;
        }
        if (arg == "--version") {
            out.Write("tavio (TAVIO Emulator) " TAVIO_VERSION "\n");
            return 0;
        }
        return Usage(out, err, "unknown option " + Quote(arg));
    }
    if (i == args.size()) return Usage(out, err, "missing command");
    const std::string& command = args[i];
    if (command == "help") {
        if (i + 1 == args.size()) {
            out.Write(FullHelp());
            return 0;
        }
        if (i + 2 < args.size()) return Usage(out, err, "help takes at most one COMMAND");
        const std::string text = CommandHelp(args[i + 1]);
        if (text.empty()) return Usage(out, err, "unknown command " + Quote(args[i + 1]));
        out.Write(text);
        return 0;
    }
    if (!IsCommand(command)) return Usage(out, err, "unknown command " + Quote(command));
    for (std::size_t j = i + 1; j < args.size() && args[j] != "--"; ++j) {
        if (args[j] == "--help" || args[j] == "-h") {
            out.Write(CommandHelp(command));
            return 0;
        }
    }
    SetJsonDiagnostics(json);
    if (command == "asm") return AsmCommand(args, i + 1, out, err);
    if (command == "exercise") return ExerciseCommand(args, i + 1, out, err);
    CommandArguments parsed;
    const std::string error = ParseCommandArguments(command, args, i + 1, parsed);
    if (!error.empty()) return Usage(out, err, error);
    // Standard output redirected into a file that the command reads: what the shell already
    // emptied is not read as the input, and a file appended to is left alone.
    if (const std::string same = SameFileMessage("-", parsed.operands); !same.empty()) {
        return Failure(out, err, same);
    }
    if (command == "exec") {
        if (parsed.operands.size() > 1) {
            return Usage(out, err, "exec takes at most one SCRIPT");
        }
        return ExecScript(parsed.operands, out, err);
    }
    if (command == "test") {
        if (!parsed.test.moodleWorksheet.empty() || !parsed.test.moodleSubmissions.empty()) {
            if (parsed.test.moodleWorksheet.empty() || parsed.test.moodleSubmissions.empty())
                return Usage(out, err,
                             "the Moodle round trip takes --moodle-worksheet CSV and "
                             "--moodle-submissions DIR");
            if (parsed.operands.size() != 1)
                return Usage(out, err,
                             "with --moodle-worksheet, test takes a PLAN only: the hand-ins are "
                             "in --moodle-submissions");
            TestOptions options = parsed.test;
            options.maxPhases = parsed.maxPhases;
            options.hasMaxPhases = parsed.hasMaxPhases;
            options.strict = parsed.strict;
            options.json = json;
            return RunMoodle(parsed.operands[0], options, out, err);
        }
        if (parsed.operands.size() < 2) {
            return Usage(out, err, "test takes a PLAN and at least one FILE");
        }
        TestOptions options = parsed.test;
        options.maxPhases = parsed.maxPhases;
        options.hasMaxPhases = parsed.hasMaxPhases;
        options.strict = parsed.strict;
        options.json = json;
        if (json && !options.formatGiven) options.format = ReportFormat::Json;
        const std::vector<std::string> files(parsed.operands.begin() + 1, parsed.operands.end());
        if (IsPlatformFormat(options.format) && files.size() != 1) {
            return Usage(out, err,
                         "a course platform's format reports one hand-in: give one FILE (the "
                         "platform runs tavio once per submission)");
        }
        return RunTest(parsed.operands[0], files, options, out, err);
    }
    if (command == "check") {
        if (parsed.operands.empty()) return Usage(out, err, "check takes at least one FILE");
        return RunCheck(parsed.operands, parsed.strict, json, out, err, parsed.kind);
    }
    if (parsed.operands.size() != 1) return Usage(out, err, command + " takes one FILE");
    CProcessor cpu;
    Machine machine(cpu);
    const LoadReport report = LoadProgram(machine, parsed.operands[0], parsed.kind, err, &out);
    if (report.outcome == LoadReport::Outcome::Empty) Warn(out, err, report.message);
    if (report.outcome == LoadReport::Outcome::Malformed ||
        report.outcome == LoadReport::Outcome::Unreadable) {
        return Failure(out, err, report.message);
    }
    if (command == "run") return RunLoaded(machine, parsed, out);
    out.Write(command == "disasm" ? cpu.Disassemble() : FormatMemoryMap(cpu.m_memory));
    return 0;
}

// Descriptors 0, 1 and 2 open before anything else is: a file opened later must never become
// standard input or output by accident. A closed one is opened on /dev/null; which were closed
// comes back as bits (1 << fd).
unsigned EnsureStandardDescriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closed |= 1u << fd;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, OutBuffer& out, OutBuffer& err) {
    json = false;
    int status;
    try {
        status = Dispatch(args, out, err);
    } catch (const std::bad_alloc&) {
        // Input too large for the memory the process may have: a message, never an abort.
        out.Flush();
        err.Write(ErrorLine("out of memory"));
        status = 2;
    }
    if (!out.Flush()) {
        // A reader that went away (`| head`) ends the output quietly, as the shell expects.
        if (out.Error() != EPIPE) {
            err.Write(ErrorLine(std::string("cannot write standard output: ") +
                                std::strerror(out.Error())));
        }
        status = std::max(status, 2);  // where several statuses apply, the highest wins
    }
    err.Flush();
    return status;
}

int Main(int argc, char** argv) {
    const unsigned closed = EnsureStandardDescriptors();
    SetStandardInputClosed((closed & 1u) != 0);
    // A file-size limit makes a write fail with EFBIG, and a write to a FIFO whose reader left
    // with EPIPE, reported as any other write error, instead of killing the program. (Standard
    // output to a pipe whose reader left still ends it by SIGPIPE: see OutBuffer.) SIGHUP keeps
    // its default: a command ends with its terminal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    OutBuffer out(1);
    OutBuffer err(2);
    // Output to a standard output that was closed fails as a write to it would have.
    if (closed & 2u) out.SetClosed();
    return RunCommandLine(args, out, err);
}

}  // namespace tavio::cli
