#include "cli/command_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "cli/arguments.h"
#include "cli/asm_command.h"
#include "cli/input_file.h"
#include "cli/script.h"
#include "cli/session.h"
#include "cli/source_load.h"
#include "cli/state_line.h"
#include "core/processor.h"
#include "files/memory_map.h"

#ifndef TAVIO_VERSION
#define TAVIO_VERSION "unknown"
#endif

namespace tavio::cli {
namespace {

constexpr std::string_view kHelp =
    R"(Usage: tavio [--json] COMMAND [ARGUMENTS]

Runs, lists and rewrites TAVIO memory map files without a window, with the same
processor core and file reader as the front panel.

Commands:
  run FILE [--max-phases N] [--trace]
      Load FILE (full reset, then the memory map) and execute phases until the
      processor halts or N phases have run (default 10000000; 0 runs none).
      Prints the final state line; --trace prints a state line after every
      phase instead, the last of them being the final state.
      Exit status 0 when the processor halted, 1 when the limit came first.
  disasm FILE
      Write the disassembly listing of FILE's memory.
  normalize FILE
      Write FILE's memory as the 512-line memory map (CR LF line ends).
  exec [SCRIPT|-]
      Run the commands of SCRIPT, or of standard input, one a line.
  asm SRC [-o MAP] [--listing]
      Assemble the source SRC and write its memory map, or with --listing its
      listing, to MAP or standard output. Errors and warnings go to standard
      error as SRC:LINE:COLUMN: with the line and a caret. Exit status 0
      assembled (warnings allowed), 2 usage or unreadable file, 3 errors.

FILE may be - for standard input. A FILE whose name ends in .tas or .asm is
assembler source, any other a memory map; --source or --map says which.
A source with errors loads nothing.

Options:
  --json      print state lines as JSON objects (give it before the command)
  --help      show this help and exit
  --version   show the version and exit

Script commands (empty lines and lines starting with # are skipped):
  load PATH           full reset, then load the memory map PATH (- is standard
                      input when SCRIPT is a file); a malformed map warns
  load source PATH    the same with assembler source (also for PATH ending in
  load map PATH       .tas or .asm); load map reads a memory map whatever PATH
  set NAME HEX        ACC IX PC MAR IR take 0-FF, CF VF NF ZF take 0-1
  poke ADDR HEX       store the byte HEX (0-FF) at memory index ADDR (0-1FF)
  sp [N]              execute N phases (default 1)
  si [N]              execute N times the rest of the current instruction
  run [N]             execute phases until halted or N phases (default 10000000)
  reset               Reset: registers, flags, phase and halted state to 0
  allreset            All Reset: the same, and memory cleared
  state               print the state line
  mem [ADDR [COUNT]]  print COUNT bytes from ADDR, 16 a line (default: from 0,
                      up to the end of memory)
  disasm              print the disassembly listing
HEX and ADDR are hexadecimal (0x allowed), N and COUNT decimal. A bad line
prints "LINE: message" on standard error and ends the script with status 2.

State line:
  phase=0 PC=02 MAR=80 IR=65 ACC=7F IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 halted=0

Exit status: 0 success (run: halted), 1 run: phase limit reached, 2 usage
error, unreadable or malformed file, bad script line.
)";

// An error: one line on standard error, status 2.
int Failure(OutBuffer& err, const std::string& message) {
    err.Write("tavio: " + message + "\n");
    return 2;
}

// A usage error, which also points to the help.
int Usage(OutBuffer& err, const std::string& message) {
    return Failure(err, message + " (see tavio --help)");
}

// The operands of a command, and its options where it has any.
struct CommandArguments {
    std::vector<std::string> operands;
    bool trace = false;
    std::uint64_t maxPhases = kDefaultRunPhases;
    FileKind kind = FileKind::Auto;
};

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
        } else if (command != "exec" && ParseFileKindOption(arg, parsed.kind)) {
            // --source or --map: how FILE is read
        } else if (command == "run" && arg == "--trace") {
            parsed.trace = true;
        } else if (command == "run" &&
                   (arg == "--max-phases" || arg.starts_with("--max-phases="))) {
            std::string value;
            if (arg == "--max-phases") {
                if (i + 1 == args.size()) return "--max-phases needs a count N";
                value = args[++i];
            } else {
                value = arg.substr(std::strlen("--max-phases="));
            }
            if (!ParseCount(value, UINT64_MAX, parsed.maxPhases)) {
                return "--max-phases takes a decimal count, not " + Quote(value);
            }
        } else if (arg == "--json") {
            return arg + " goes before the command, as in: tavio " + arg + " " + command;
        } else {
            return "unknown option " + Quote(arg) + " for " + command;
        }
    }
    return {};
}

// run on a loaded processor: the final state, or a state line after every phase with --trace.
int RunLoaded(CProcessor& cpu, const CommandArguments& a, bool json, OutBuffer& out) {
    if (a.trace) {
        std::uint64_t n = 0;
        while (n < a.maxPhases && !cpu.m_halted && !out.Failed()) {
            cpu.Step(0);
            ++n;
            PrintState(cpu, json, out);
        }
        if (n == 0) PrintState(cpu, json, out);
    } else {
        RunSteps(cpu, a.maxPhases);
        PrintState(cpu, json, out);
    }
    return cpu.m_halted ? 0 : 1;
}

int ExecScript(const std::vector<std::string>& operands, bool json, OutBuffer& out,
               OutBuffer& err) {
    InputFile script(operands.empty() ? std::string("-") : operands[0]);
    if (!script.IsOpen()) {
        return Failure(err, script.ErrorMessage());
    }
    CProcessor cpu;
    return RunScript(script, cpu, out, err, json);
}

int Dispatch(const std::vector<std::string>& args, OutBuffer& out, OutBuffer& err) {
    bool json = false;
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("-"); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.Write(kHelp);
            return 0;
        }
        if (arg == "--version") {
            out.Write("tavio (TAVIO Emulator) " TAVIO_VERSION "\n");
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else {
            return Usage(err, "unknown option " + Quote(arg));
        }
    }
    if (i == args.size()) return Usage(err, "missing command");
    const std::string& command = args[i];
    if (command != "run" && command != "disasm" && command != "normalize" && command != "exec" &&
        command != "asm") {
        return Usage(err, "unknown command " + Quote(command));
    }
    for (std::size_t j = i + 1; j < args.size() && args[j] != "--"; ++j) {
        if (args[j] == "--help" || args[j] == "-h") {
            out.Write(kHelp);
            return 0;
        }
    }
    if (command == "asm") return AsmCommand(args, i + 1, out, err);
    CommandArguments parsed;
    const std::string error = ParseCommandArguments(command, args, i + 1, parsed);
    if (!error.empty()) return Usage(err, error);
    if (command == "exec") {
        if (parsed.operands.size() > 1) return Usage(err, "exec takes at most one SCRIPT");
        return ExecScript(parsed.operands, json, out, err);
    }
    if (parsed.operands.size() != 1) return Usage(err, command + " takes one FILE");
    CProcessor cpu;
    const LoadReport report = LoadProgram(cpu, parsed.operands[0], parsed.kind, err);
    if (report.outcome != LoadReport::Outcome::Loaded) return Failure(err, report.message);
    if (command == "run") return RunLoaded(cpu, parsed, json, out);
    out.Write(command == "disasm" ? cpu.Disassemble() : FormatMemoryMap(cpu.m_memory));
    return 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, OutBuffer& out, OutBuffer& err) {
    int status = Dispatch(args, out, err);
    if (!out.Flush()) {
        err.Write(std::string("tavio: cannot write standard output: ") +
                  std::strerror(out.Error()) + "\n");
        status = 2;
    }
    err.Flush();
    return status;
}

int Main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    OutBuffer out(1);
    OutBuffer err(2);
    return RunCommandLine(args, out, err);
}

}  // namespace tavio::cli
