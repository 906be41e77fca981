#include "cli/help_text.h"

#include <string>

#include "cli/jobs.h"

#include "grade/script.h"

namespace tavio::cli {

using namespace tavio::grade;

namespace {

constexpr std::string_view kIntro =
    R"(Usage: tavio [--json] COMMAND [ARGUMENTS]

Runs, lists, rewrites, checks and grades TAVIO memory map files without a
window, with the same processor core and file reader as the front panel.

)";

constexpr std::string_view kRun =
    R"(  run FILE [--max-phases N] [--trace | --explain]
      Load FILE (full reset, then the memory map) and execute phases until the
      processor halts or N phases have run (default 10000000; 0 runs none).
      Prints the final state line; --trace prints a state line after every
      phase instead, the last of them being the final state. --explain prints
      what every phase does in the phase log's words (UTF-8), one line each
      ("00  LD ACC, 05  P1  IR ← [00] = 62"), then the final state line.
      Exit status 0 when the processor halted, 1 when the limit came first.
)";

constexpr std::string_view kDisasm =
    R"(  disasm FILE
      Write the disassembly listing of FILE's memory.
)";

constexpr std::string_view kNormalize =
    R"(  normalize FILE
      Write FILE's memory as the 512-line memory map (CR LF line ends).
)";

constexpr std::string_view kExec =
    R"(  exec [SCRIPT|-]
      Run the commands of SCRIPT, or of standard input, one a line (see
      Script commands). A failed expectation prints
        FAIL SCRIPT:LINE [CASE]: EXPECTATION: got ACTUAL
      on standard output and the script goes on.
)";

constexpr std::string_view kTest =
    R"(  test PLAN FILE... [--max-phases N] [--timeout SECONDS] [--format FORMAT] [--output PATH] [--jobs N] [--strict] [--bom] [--seed S] [--seed-per-file] [--seed-from TEXT]
      Grade every FILE with the cases of PLAN, a script without load: the lines
      before the first "case" are a prologue that every case runs first; each
      case starts from a fresh load of FILE and is pass, fail (an expectation
      failed), timeout (a run reached its phase limit without HLT, unless the
      case expects running, or --timeout seconds of wall time passed) or error
      (FILE is unreadable, empty or malformed). run stops at 1000000 phases
      unless the PLAN's "limit" or --max-phases (which overrides it) says
      otherwise. A case's weight counts in each file's score. --jobs runs that
      many cases at once (default: the machine's cores); the report keeps the
      order of the FILE arguments. --strict shows the warnings of tavio check
      beside each file. --output (or -o) writes the report to PATH.
      FORMAT: text, csv (--bom puts a byte-order mark first), json, junit, tap,
      or for one FILE as a course platform runs it: gradescope, prairielearn,
      classroom, coderunner. Random inputs come from the seed the report prints;
      --seed S replays it, --seed-per-file and --seed-from TEXT give each
      hand-in a seed of its own. PLAN may be an exercise file (.tavx): its
      visible cases are run.
  test PLAN --moodle-worksheet CSV --moodle-submissions DIR [--output PATH] [--moodle-columns ID,GRADE,MAX,FEEDBACK]
      Fill in Moodle's offline grading worksheet from the downloaded
      submissions: each participant's grade and feedback comment, every other
      byte as downloaded.
)";

// A build without threads (WebAssembly) says so under `test`: its --jobs runs one job.
constexpr std::string_view kTestWithoutThreads =
    R"(      This build has no threads: --jobs N is accepted and runs one case at a
      time, after a note.
)";
constexpr std::string_view kTestNote = kHasThreads ? std::string_view() : kTestWithoutThreads;

constexpr std::string_view kExercise =
    R"(  exercise PLAN --title TEXT --task TASK.md --starter START.tas --output EX.tavx
      Write the exercise file handed out to EX.tavx (--output or -o): the
      title, the task, the starter source and the visible cases of PLAN, each
      "same" replaced by what the reference leaves. The hidden cases stay in
      PLAN.
)";

constexpr std::string_view kCheck =
    R"(  check [--strict] FILE...
      Report, with line number and text, what loads but is probably not meant:
      a UTF-8 byte-order mark, a trailing blank or a lone CR, an empty line, a
      2- or 5-character line that is not hexadecimal (stored as 00), a # line
      followed by lines that look sequential, no HLT on the listing walk; and
      what does not load: a malformed map or an empty file. A source (.tas,
      .asm or --source) is assembled and its errors and warnings reported. A
      PLAN (.plan, or an exercise file .tavx) is read as test reads it, and
      what is doubtful in it reported too.
)";

constexpr std::string_view kAsm =
    R"(  asm SRC [-o MAP] [--listing]
      Assemble the source SRC and write its memory map, or with --listing its
      listing, to MAP (-o or --output) or standard output. Errors and
      warnings go to standard error as SRC:LINE:COLUMN: with the line and a
      caret (JSON objects with --json).
)";

constexpr std::string_view kOptions =
    R"(
FILE may be - for standard input (refused when standard input was closed). A
FILE whose name ends in .tas or .asm is assembler source, any other a memory
map; --source or --map (run, disasm, normalize, check) says which. A source with
errors loads nothing.

Options:
  --json      print state lines, mem output, messages and reports as JSON
              (anywhere on the command line)
  --help      show this help and exit (tavio help COMMAND or tavio COMMAND
              --help: that command's part only)
  --version   show the version and exit
)";

constexpr std::string_view kScriptHead = R"(
Script commands (empty lines and lines starting with # are skipped):
)";

constexpr std::string_view kScriptTail =
    R"(HEX and ADDR are hexadecimal (0x allowed), N, COUNT and W decimal. A bad line
prints "tavio: SCRIPT:LINE: message" on standard error (SCRIPT is - for
standard input) and ends the script with status 2.

State line:
  phase=0 PC=02 MAR=80 IR=65 ACC=7F IX=00 CF=0 VF=0 NF=0 ZF=0 shift=00 halted=0
)";

std::string ScriptPart() {
    return std::string(kScriptHead) + ScriptHelp() + std::string(kScriptTail);
}

constexpr std::string_view kStatus =
    R"(
Exit status (where several apply, the highest wins):
  0  run: halted; disasm, normalize: written; exec: every expectation held;
     test: every case passed; check: clean (or warnings without --strict);
     asm: assembled (warnings allowed)
  1  run: the phase limit came first; exec: an expectation failed;
     test: a case failed or timed out; check: warnings, with --strict
  2  usage error, an unreadable file, a malformed map or source (run, disasm,
     normalize), a bad script line, an unreadable PLAN, output that cannot be
     written
  3  exec: a load met a malformed map, a source with errors or an empty file
     (the script goes on); test: some file could not be graded; check: a
     malformed map, a source with errors or an empty file; asm: errors in the
     source
)";

}  // namespace

std::string FullHelp() {
    std::string text(kIntro);
    text += "Commands:\n";
    for (const std::string_view part :
         {kRun, kDisasm, kNormalize, kExec, kTest, kTestNote, kCheck, kAsm, kExercise})
        text += part;
    text += kOptions;
    text += ScriptPart();
    text += kStatus;
    return text;
}

std::string CommandHelp(std::string_view command) {
    std::string_view part;
    if (command == "run") part = kRun;
    if (command == "disasm") part = kDisasm;
    if (command == "normalize") part = kNormalize;
    if (command == "exec") part = kExec;
    if (command == "test") part = kTest;
    if (command == "check") part = kCheck;
    if (command == "asm") part = kAsm;
    if (command == "exercise") part = kExercise;
    if (part.empty()) return {};
    std::string text = "Usage: tavio [--json]";
    // The usage line is the command's first line without its indent.
    const std::string_view first = part.substr(0, part.find('\n'));
    text += ' ';
    text += first.substr(2);
    text += '\n';
    std::string_view rest = part.substr(first.size() + 1);
    if (rest.starts_with("       [")) {  // a usage line that goes on
        const std::size_t end = rest.find('\n');
        text += "    ";
        text += rest.substr(7, end - 7);
        text += '\n';
        rest.remove_prefix(end + 1);
    }
    text += '\n';
    text += rest;
    if (command == "test") text += kTestNote;
    if (command == "exec" || command == "test") text += ScriptPart();
    text += kStatus;
    return text;
}

}  // namespace tavio::cli
