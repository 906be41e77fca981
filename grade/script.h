// The script language of `tavio exec` and of `tavio test` PLANs: one command a line. The
// commands, their arguments, what they do and their help are one table (ScriptCommands in
// script.cpp); `tavio help exec` prints it (ScriptHelp).
//
// Empty lines and lines starting with "#" are skipped; blanks around a line and a CR before
// its LF are ignored, and so is a UTF-8 byte-order mark before the first line. HEX and ADDR are
// hexadecimal with an optional 0x; N, COUNT and W decimal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "core/registers.h"
#include "grade/input_file.h"
#include "grade/out_buffer.h"
#include "grade/session.h"
#include "grade/source_load.h"

namespace tavio::grade {

inline constexpr std::uint64_t kDefaultRunPhases = 10000000;
// The most characters of a script line, its line end not counted.
inline constexpr std::size_t kMaxScriptLine = 4096;

// One script line, parsed.
struct Command {
    enum class Kind : std::uint8_t {
        Load,
        Reload,
        Set,
        Poke,
        Sp,
        Si,
        Run,
        Reset,
        AllReset,
        State,
        Mem,
        Disasm,
        ExpectHalted,
        ExpectRunning,
        ExpectRegister,
        ExpectPhase,
        ExpectMem,
        ExpectUnchanged,
        ExpectPhases,
        Case,
        Limit,
    };
    Kind kind = Kind::State;
    // load: the PATH; case: the NAME; an expectation: its words, one blank apart.
    std::string text;
    const RegisterInfo* reg = nullptr;
    std::uint32_t address = 0;
    std::uint64_t count = 0;  // N, COUNT, a weight, a limit, an expected register or phase
    bool hasCount = false;
    std::vector<std::uint8_t> bytes;     // poke, expect mem
    std::vector<std::uint16_t> except;   // expect unchanged
    FileKind fileKind = FileKind::Auto;  // load: `load source PATH`, `load map PATH` or by name
    std::uint8_t row = 0;                // the command's row in the table of commands
};

enum class LineKind { Command, Skip, Error };

// A memory address as scripts write it: an index 0 to 1FF, or in the notation of the
// programs, (XX) for data byte XX (index 1XX) and [XX] for program byte XX.
bool ParseAddress(std::string_view text, std::uint32_t& index);

// Parses one line, its line end removed. Skip for a blank or comment line; Error with the
// message in `error`.
LineKind ParseLine(std::string_view line, Command& command, std::string& error);

// The lines of a script from a file: a byte-order mark before the first is dropped, and so is
// one CR before each LF; a line whose text passes kMaxScriptLine characters (code points) is
// cut and tooLong is set, without reading the rest of it.
class ScriptReader {
  public:
    explicit ScriptReader(InputFile& file) : m_file(file) {}
    bool Next(std::string& line, bool& tooLong);
    unsigned long long Number() const { return m_number; }

  private:
    InputFile& m_file;
    unsigned long long m_number = 0;
};

// The commands of the table with their arguments and what they do, as `tavio help` lists them.
std::string ScriptHelp();

// "line longer than 4096 characters"
std::string LongLineMessage();

// An expectation that did not hold.
struct Failure {
    unsigned long long line = 0;
    std::string caseName;     // empty outside a case
    std::string expectation;  // "expect mem 190 88"
    std::string got;          // "78"
    std::string reason;       // "mem 190 is 78, expected 88"
};

struct SessionOptions {
    bool json = false;
    std::string scriptName = "-";  // for messages: the path, or "-" for standard input
    bool scriptOnStdin = false;
    std::uint64_t limit = kDefaultRunPhases;  // the default of `run`
    bool limitFixed = false;                  // --max-phases: `limit` lines change nothing
    double wallSeconds = 0;  // a wall-time limit for each `run`, `sp` and `si`, 0 for none
    // The most failures Failures() keeps (the first ones), 0 for all; FailureCount() counts
    // every one.
    std::size_t keptFailures = 0;
};

// Runs parsed commands on a machine, keeping what expectations and reports need.
class Session {
  public:
    Session(Machine& machine, OutBuffer& out, OutBuffer& err, SessionOptions options);

    // Runs one command of line `line`. Returns 0, or 3 when a load met a malformed or empty
    // file (a warning was written), or 2 with `error` set when the command cannot run (the
    // script stops). A failed expectation is added to Failures() and returns 0.
    int Execute(const Command& command, unsigned long long line, std::string& error);

    std::vector<Failure>& Failures() { return m_failures; }
    // Every failed expectation since ResetTracking, kept or not.
    std::size_t FailureCount() const { return m_failureCount; }
    const std::string& CaseName() const { return m_case; }
    void SetCase(const std::string& name) { m_case = name; }

    // True once a `run` ended at its limit (or at the wall-time limit) without a halt.
    bool TimedOut() const { return m_timedOut; }
    bool WallTimedOut() const { return m_wallTimedOut; }
    std::uint64_t TimeoutLimit() const { return m_timeoutLimit; }
    // Where the program was running when a `run` last ended at its limit: the lowest and the
    // highest address of its next instructions.
    std::uint8_t LoopLow() const { return m_loopLow; }
    std::uint8_t LoopHigh() const { return m_loopHigh; }
    // Memory as it was when the first `run`, `sp` or `si` since ResetTracking began (the
    // memory of the last load or of the start when none ran yet).
    const std::array<std::uint8_t, CProcessor::kMemorySize>& FirstBefore() const {
        return m_firstBefore;
    }
    // Memory as it was when the last `run`, `sp` or `si` began: what `expect unchanged`
    // compares with.
    const std::array<std::uint8_t, CProcessor::kMemorySize>& LastBefore() const {
        return m_lastBefore;
    }
    // Forgets the timeout and the first snapshot: a case of `tavio test` starts.
    void ResetTracking();

    Machine& GetMachine() { return m_machine; }

  private:
    friend struct ScriptCommands;  // the table of commands runs each command here
    struct CachedLoad;
    // load PATH, or the bytes of an earlier load again when `replay` is given.
    std::string Load(const std::string& path, FileKind kind, int& status, const CachedLoad* replay);
    void Run(std::uint64_t n, int whole, bool isRun);
    void Expect(const Command& command, unsigned long long line);
    void Fail(const Command& command, unsigned long long line, std::string got, std::string reason);
    void Mem(const Command& command);
    void Warn(const std::string& message);

    struct CachedLoad {
        bool valid = false;
        std::array<std::uint8_t, CProcessor::kMemorySize> memory{};
        LoadReport::Outcome outcome = LoadReport::Outcome::Loaded;
        std::string message;
    };

    Machine& m_machine;
    OutBuffer& m_out;
    OutBuffer& m_err;
    SessionOptions m_options;
    std::vector<Failure> m_failures;
    std::size_t m_failureCount = 0;
    std::string m_case;
    bool m_timedOut = false;
    bool m_wallTimedOut = false;
    std::uint64_t m_timeoutLimit = 0;
    std::uint8_t m_loopLow = 0, m_loopHigh = 0;
    bool m_ranSinceReset = false;
    std::array<std::uint8_t, CProcessor::kMemorySize> m_firstBefore{};
    std::array<std::uint8_t, CProcessor::kMemorySize> m_lastBefore{};
    CachedLoad m_stdinLoad;
    CachedLoad m_lastLoad;
};

// One line on standard error after the output written before it, so that the two keep their
// order when they go to one terminal or file.
void ReportAfterOutput(OutBuffer& out, OutBuffer& err, const std::string& line);

// "tavio: SCRIPT:LINE: message", or its JSON object with --json.
std::string ScriptMessage(const SessionOptions& options, unsigned long long line,
                          const std::string& message);

// Runs the script read from `script` (`tavio exec`). Returns the exit status: 0 when every
// line ran and every expectation held, 1 when an expectation failed, 3 when a load met a
// malformed or empty file, 2 at the first bad line or when the script or a loaded file cannot
// be read (the highest that applies).
int RunScript(InputFile& script, Machine& machine, OutBuffer& out, OutBuffer& err,
              SessionOptions options);

}  // namespace tavio::grade
