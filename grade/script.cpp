#include "grade/script.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assembler.h"
#include "core/text.h"
#include "files/hex_scan.h"
#include "grade/arguments.h"
#include "grade/session.h"
#include "grade/state_line.h"

namespace tavio::grade {
namespace {

constexpr std::uint32_t kLastAddress = CProcessor::kMemorySize - 1;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The bytes of s before its first blank.
std::size_t WordLength(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && !IsBlank(s[n]))
        ++n;
    return n;
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    for (s = Trim(s); !s.empty(); s = Trim(s)) {
        const std::size_t n = WordLength(s);
        words.push_back(s.substr(0, n));
        s.remove_prefix(n);
    }
    return words;
}

std::string BadAddress(std::string_view text) {
    return "address takes a hexadecimal index 0 to 1FF, (00) to (FF) for the data area or [00] "
           "to [FF] for the program area, not " +
           Quote(text);
}

std::string BadByte(std::string_view text) {
    return "value takes a hexadecimal value 0 to FF, not " + Quote(text);
}

// words[from] to words[to - 1], one blank apart.
std::string Joined(const std::vector<std::string_view>& words, std::size_t from = 0,
                   std::size_t to = SIZE_MAX) {
    std::string text;
    for (std::size_t i = from; i < to && i < words.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += words[i];
    }
    return text;
}

std::string PastTheEnd(const std::string& what, std::uint64_t room) {
    return what + " runs past the end of memory (at most " + std::to_string(room) +
           (room == 1 ? " byte" : " bytes") + " from there)";
}

// ADDR HEX [HEX...] of poke and expect mem, from words[first] on.
std::string ParseBytes(const std::vector<std::string_view>& words, std::size_t first,
                       const std::string& what, Command& c) {
    if (!ParseAddress(words[first], c.address)) return BadAddress(words[first]);
    for (std::size_t i = first + 1; i < words.size(); ++i) {
        std::uint32_t value;
        if (!ParseHex(words[i], 0xFF, value)) return BadByte(words[i]);
        c.bytes.push_back(static_cast<std::uint8_t>(value));
    }
    const std::uint64_t room = CProcessor::kMemorySize - c.address;
    if (c.bytes.size() > room) return PastTheEnd(what + " " + Joined(words, 0), room);
    return {};
}

std::string Count(std::string_view name, const std::vector<std::string_view>& args, Command& c) {
    if (args.size() > 1) return std::string(name) + " takes at most one count N";
    if (args.size() == 1) {
        if (!ParseCount(args[0], UINT64_MAX, c.count)) {
            return std::string(name) + " takes a decimal count N, not " + Quote(args[0]);
        }
        c.hasCount = true;
    }
    return {};
}

std::string NoArguments(std::string_view name, const std::vector<std::string_view>& args) {
    return args.empty() ? std::string() : std::string(name) + " takes no arguments";
}

using Args = std::vector<std::string_view>;

std::string ParseExpect(const std::vector<std::string_view>& args, Command& c) {
    static const std::string kWhat =
        "expect needs what to check: halted, running, a register, phase, mem, unchanged or "
        "phases";
    if (args.empty()) return kWhat;
    c.text = "expect " + Joined(args);
    const std::string_view what = args[0];
    if (EqualsIgnoringCase(what, "halted") || EqualsIgnoringCase(what, "running")) {
        if (args.size() != 1) return "expect " + std::string(what) + " takes nothing more";
        c.kind = EqualsIgnoringCase(what, "halted") ? Command::Kind::ExpectHalted
                                                    : Command::Kind::ExpectRunning;
        return {};
    }
    if (EqualsIgnoringCase(what, "mem")) {
        if (args.size() < 3) return "expect mem needs ADDR and HEX, as in: expect mem 190 88";
        c.kind = Command::Kind::ExpectMem;
        return ParseBytes(args, 1, "expect", c);
    }
    if (EqualsIgnoringCase(what, "unchanged")) {
        c.kind = Command::Kind::ExpectUnchanged;
        const bool shape =
            args.size() == 3 || (args.size() > 4 && EqualsIgnoringCase(args[3], "except"));
        if (!shape) {
            return "expect unchanged needs ADDR COUNT [except ADDR ...], as in: expect "
                   "unchanged 100 256 except 190";
        }
        if (!ParseAddress(args[1], c.address)) return BadAddress(args[1]);
        if (!ParseCount(args[2], UINT64_MAX, c.count)) {
            return "expect unchanged takes a decimal COUNT, not " + Quote(args[2]);
        }
        const std::uint64_t room = CProcessor::kMemorySize - c.address;
        if (c.count > room) return PastTheEnd("expect unchanged " + Joined(args, 1, 3), room);
        for (std::size_t i = 4; i < args.size(); ++i) {
            std::uint32_t a;
            if (!ParseAddress(args[i], a)) return BadAddress(args[i]);
            c.except.push_back(static_cast<std::uint16_t>(a));
        }
        return {};
    }
    if (EqualsIgnoringCase(what, "phases")) {
        c.kind = Command::Kind::ExpectPhases;
        if (args.size() != 3 || args[1] != "<=") {
            return "expect phases needs <= N, as in: expect phases <= 1000";
        }
        if (!ParseCount(args[2], UINT64_MAX, c.count)) {
            return "expect phases takes a decimal count N, not " + Quote(args[2]);
        }
        return {};
    }
    const bool phase = EqualsIgnoringCase(what, "phase");
    c.reg = FindRegister(what);
    if (!phase && c.reg == nullptr) {
        return "unknown expectation " + Quote(what) +
               " (halted running ACC IX PC MAR IR CF VF NF ZF phase mem unchanged phases)";
    }
    c.kind = phase ? Command::Kind::ExpectPhase : Command::Kind::ExpectRegister;
    const std::string name = phase ? std::string("phase") : std::string(c.reg->name);
    if (args.size() != 2)
        return "expect " + name + " needs one value, as in: expect " + name +
               (phase         ? " 0"
                : c.reg->flag ? " 1"
                              : " 7F");
    const std::uint32_t max = phase || !c.reg->flag ? 0xFF : 1;
    std::uint32_t value;
    if (!ParseHex(args[1], max, value)) {
        return name +
               (max == 1 ? " takes 0 or 1, not " : " takes a hexadecimal value 0 to FF, not ") +
               Quote(args[1]);
    }
    c.count = value;
    return {};
}

// How each command reads its arguments: `rest` is the line after the command's name, `args`
// its words. The empty text when the line is good, the message otherwise.

std::string ParseLoad(std::string_view rest, const Args&, Command& c) {
    // The path is the rest of the line, so it may hold blanks.
    if (rest.empty()) return "load needs a PATH";
    const LoadOperand operand = ParseLoadOperand(rest);
    c.text = operand.path;
    c.fileKind = operand.kind;
    return {};
}

std::string ParseSet(std::string_view, const Args& args, Command& c) {
    if (args.size() != 2) return "set needs NAME and HEX, as in: set ACC 7F";
    c.reg = FindRegister(args[0]);
    if (c.reg == nullptr) {
        return "unknown register " + Quote(args[0]) + " (ACC IX PC MAR IR CF VF NF ZF)";
    }
    std::uint32_t value;
    if (!ParseHex(args[1], c.reg->flag ? 1 : 0xFF, value)) {
        return std::string(c.reg->name) +
               (c.reg->flag ? " takes 0 or 1, not " : " takes a hexadecimal value 0 to FF, not ") +
               Quote(args[1]);
    }
    c.count = value;
    return {};
}

std::string ParsePoke(std::string_view, const Args& args, Command& c) {
    if (args.size() < 2) return "poke needs ADDR and HEX, as in: poke 180 05";
    return ParseBytes(args, 0, "poke", c);
}

std::string ParseMem(std::string_view, const Args& args, Command& c) {
    if (args.size() > 2) return "mem takes at most ADDR and COUNT, as in: mem 180 16";
    if (!args.empty() && !ParseAddress(args[0], c.address)) return BadAddress(args[0]);
    const std::uint64_t room = CProcessor::kMemorySize - c.address;
    c.count = room;
    if (args.size() == 2) {
        if (!ParseCount(args[1], UINT64_MAX, c.count)) {
            return "mem takes a decimal COUNT, not " + Quote(args[1]);
        }
        if (c.count > room) return PastTheEnd("mem " + Joined(args), room);
    }
    return {};
}

std::string ParseCase(std::string_view, const Args& args, Command& c) {
    c.count = 1;
    const bool shape =
        args.size() == 1 || (args.size() == 3 && EqualsIgnoringCase(args[1], "weight"));
    if (!shape) return "case needs one NAME and maybe a weight, as in: case ramp weight 2";
    c.text = std::string(args[0]);
    if (args.size() == 3 && !ParseCount(args[2], 1000000, c.count)) {
        return "weight takes a decimal count 0 to 1000000, not " + Quote(args[2]);
    }
    return {};
}

std::string ParseLimit(std::string_view, const Args& args, Command& c) {
    if (args.size() != 1) return "limit needs a count N, as in: limit 100000";
    if (!ParseCount(args[0], UINT64_MAX, c.count)) {
        return "limit takes a decimal count N, not " + Quote(args[0]);
    }
    return {};
}

std::string ParseExpectLine(std::string_view, const Args& args, Command& c) {
    return ParseExpect(args, c);
}

// The help text of one command: its forms in the first column, what it does wrapped beside
// them from column 22 for as long as they leave room, then below them.
std::string HelpRows(std::string_view name, std::string_view arguments, std::string_view help) {
    constexpr std::size_t kColumn = 22;
    constexpr std::size_t kWidth = 80;
    std::vector<std::string> wrapped;
    for (const std::string_view word : Words(help)) {
        if (wrapped.empty() || kColumn + wrapped.back().size() + 1 + word.size() > kWidth)
            wrapped.emplace_back();
        else
            wrapped.back() += ' ';
        wrapped.back() += word;
    }
    std::string text;
    std::size_t next = 0;
    bool beside = true;
    for (;;) {
        const std::size_t end = arguments.find('\n');
        std::string form = "  " + std::string(name);
        if (end != 0 && !arguments.empty()) form += " " + std::string(arguments.substr(0, end));
        beside = beside && form.size() + 2 <= kColumn && next < wrapped.size();
        if (beside) {
            form.resize(kColumn, ' ');
            form += wrapped[next++];
        }
        text += form + "\n";
        if (end == std::string_view::npos) break;
        arguments.remove_prefix(end + 1);
    }
    for (; next < wrapped.size(); ++next)
        text += std::string(kColumn, ' ') + wrapped[next] + "\n";
    return text;
}

std::string JoinedBytes(const std::uint8_t* p, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) text += ' ';
        text += HexText(p[i]);
    }
    return text;
}

}  // namespace

// The commands of the script language, one row each: the word that starts the line (in any
// case), its arguments as the help shows them (further forms after a line end), what it does
// in a sentence for `tavio help exec`, how the line is read and what it runs. The parser, the
// session and the help are all driven by this table.
struct ScriptCommands {
    using Parse = std::string (*)(std::string_view rest, const std::vector<std::string_view>& args,
                                  Command& c);
    struct Step {
        const Command& c;
        unsigned long long line;
        int status;
        std::string error;
    };
    struct Row {
        std::string_view name;
        Command::Kind kind;  // what the line becomes (expect: set by its parser)
        std::string_view arguments;
        std::string_view help;
        Parse parse;  // null: the command takes nothing, or with `count`, at most one count N
        bool count;
        void (*run)(Session& s, Step& step);
    };
    static const Row kRows[];
    static const std::size_t kCount;
};

const ScriptCommands::Row ScriptCommands::kRows[] = {
    {"load", Command::Kind::Load, "PATH\nsource PATH\nmap PATH",
     "full reset, then load the memory map PATH (- is standard input when SCRIPT is a file; a "
     "second load - loads what it gave the first time); a malformed or empty map warns. With "
     "source, or for PATH ending in .tas or .asm, PATH is assembler source; with map, a memory "
     "map whatever its name",
     ParseLoad, false,
     [](Session& s, Step& x) { x.error = s.Load(x.c.text, x.c.fileKind, x.status, nullptr); }},
    {"reload", Command::Kind::Reload, "", "the last load again, with the same bytes", nullptr,
     false,
     [](Session& s, Step& x) {
         if (!s.m_lastLoad.valid) {
             x.error = "reload needs an earlier load";
             return;
         }
         x.error = s.Load({}, FileKind::Auto, x.status, &s.m_lastLoad);
     }},
    {"set", Command::Kind::Set, "NAME HEX", "ACC IX PC MAR IR take 0-FF, CF VF NF ZF take 0-1",
     ParseSet, false,
     [](Session& s, Step& x) {
         s.m_machine.Change(ChangeKind::Set, [&x](CProcessor& cpu) {
             cpu.SetRegister(x.c.reg->selector, static_cast<int>(x.c.count));
         });
     }},
    {"poke", Command::Kind::Poke, "ADDR HEX...",
     "store the bytes HEX (0-FF) from memory index ADDR on (0-1FF; the last byte at most at 1FF)",
     ParsePoke, false,
     [](Session& s, Step& x) {
         s.m_machine.Change(ChangeKind::Poke, [&x](CProcessor& cpu) {
             std::memcpy(cpu.m_memory + x.c.address, x.c.bytes.data(), x.c.bytes.size());
         });
     }},
    {"sp", Command::Kind::Sp, "[N]", "execute N phases (default 1)", nullptr, true,
     [](Session& s, Step& x) { s.Run(x.c.hasCount ? x.c.count : 1, 0, false); }},
    {"si", Command::Kind::Si, "[N]", "execute N times the rest of the current instruction", nullptr,
     true, [](Session& s, Step& x) { s.Run(x.c.hasCount ? x.c.count : 1, 1, false); }},
    {"run", Command::Kind::Run, "[N]",
     "execute phases until halted or N phases (default 10000000, or the limit)", nullptr, true,
     [](Session& s, Step& x) { s.Run(x.c.hasCount ? x.c.count : s.m_options.limit, 0, true); }},
    {"reset", Command::Kind::Reset, "", "Reset: registers, flags, phase and halted state to 0",
     nullptr, false,
     [](Session& s, Step&) {
         s.m_machine.Change(
             ChangeKind::Reset, [](CProcessor& cpu) { cpu.Reset(0); }, true);
     }},
    {"allreset", Command::Kind::AllReset, "", "All Reset: the same, and memory cleared", nullptr,
     false,
     [](Session& s, Step&) {
         s.m_machine.Change(
             ChangeKind::AllReset, [](CProcessor& cpu) { cpu.Reset(1); }, true);
     }},
    {"state", Command::Kind::State, "", "print the state line", nullptr, false,
     [](Session& s, Step&) { PrintState(s.m_machine, s.m_options.json, s.m_out); }},
    {"mem", Command::Kind::Mem, "[ADDR [COUNT]]",
     "print COUNT bytes from ADDR, 16 a line (default: from 0, up to the end of memory)", ParseMem,
     false, [](Session& s, Step& x) { s.Mem(x.c); }},
    {"disasm", Command::Kind::Disasm, "", "print the disassembly listing", nullptr, false,
     [](Session& s, Step&) {
         s.m_out.Write(s.m_machine.Processor().Disassemble());
         s.m_out.Put('\n');
     }},
    {"expect", Command::Kind::ExpectHalted,
     "halted | expect running\nREG HEX\nmem ADDR HEX...\nunchanged ADDR COUNT [except ADDR...]\n"
     "phases <= N",
     "check the state: halted or running; REG (ACC IX PC MAR IR CF VF NF ZF phase) holds HEX; "
     "memory from ADDR holds the bytes HEX; COUNT bytes from ADDR, but the ADDRs after except, "
     "are as they were when the last run, sp or si began; at most N phases ran since the last "
     "load or reset. A failed expectation is reported on standard output and the script goes on",
     ParseExpectLine, false, [](Session& s, Step& x) { s.Expect(x.c, x.line); }},
    {"case", Command::Kind::Case, "NAME [weight W]",
     "name what follows (in a test PLAN: start a case)", ParseCase, false,
     [](Session& s, Step& x) { s.m_case = x.c.text; }},
    {"limit", Command::Kind::Limit, "N", "the default of run from here on", ParseLimit, false,
     [](Session& s, Step& x) {
         if (!s.m_options.limitFixed) s.m_options.limit = x.c.count;
     }},
};

const std::size_t ScriptCommands::kCount = std::size(ScriptCommands::kRows);

bool ParseAddress(std::string_view text, std::uint32_t& index) {
    if (text.size() > 2 && ((text.front() == '(' && text.back() == ')') ||
                            (text.front() == '[' && text.back() == ']'))) {
        std::uint32_t a;
        if (!ParseHex(text.substr(1, text.size() - 2), 0xFF, a)) return false;
        index = (text.front() == '(' ? static_cast<std::uint32_t>(CProcessor::kDataArea) : 0u) + a;
        return true;
    }
    return ParseHex(text, kLastAddress, index);
}

LineKind ParseLine(std::string_view line, Command& command, std::string& error) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') return LineKind::Skip;
    command = Command{};
    const std::string_view name = line.substr(0, WordLength(line));
    const std::string_view rest = Trim(line.substr(name.size()));
    const std::vector<std::string_view> args = Words(rest);
    error.clear();
    for (std::size_t i = 0; i < ScriptCommands::kCount; ++i) {
        const ScriptCommands::Row& row = ScriptCommands::kRows[i];
        if (!EqualsIgnoringCase(name, row.name)) continue;
        command.kind = row.kind;
        command.row = static_cast<std::uint8_t>(i);
        if (row.parse != nullptr)
            error = row.parse(rest, args, command);
        else if (row.count)
            error = Count(row.name, args, command);
        else
            error = NoArguments(row.name, args);
        return error.empty() ? LineKind::Command : LineKind::Error;
    }
    error = "unknown command " + Quote(name);
    return LineKind::Error;
}

std::string ScriptHelp() {
    std::string text;
    for (const ScriptCommands::Row& row : ScriptCommands::kRows)
        text += HelpRows(row.name, row.arguments, row.help);
    return text;
}

std::string LongLineMessage() {
    return "line longer than " + std::to_string(kMaxScriptLine) + " characters";
}

bool ScriptReader::Next(std::string& line, bool& tooLong) {
    // The limit counts characters (code points, an invalid byte as one), at most four bytes
    // each; room for a byte-order mark and the CR of a CR LF besides. A line cut at this many
    // bytes holds more than kMaxScriptLine characters whatever they are.
    constexpr std::size_t kBytes = 4 * kMaxScriptLine + 4;
    if (!m_file.ReadLine(line, kBytes)) return false;
    ++m_number;
    const bool cut = line.size() > kBytes;
    if (m_number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
    tooLong = cut;
    std::size_t characters = 0;
    for (std::size_t i = 0; !tooLong && i < line.size(); ++characters) {
        char32_t cp;
        i += DecodeCodePoint(line, i, cp);
        tooLong = characters + 1 > kMaxScriptLine;
    }
    return true;
}

void ReportAfterOutput(OutBuffer& out, OutBuffer& err, const std::string& line) {
    out.Flush();
    err.Write(line + "\n");
    err.Flush();
}

std::string ScriptMessage(const SessionOptions& options, unsigned long long line,
                          const std::string& message) {
    if (options.json) {
        return JsonErrorLine(message, ",\"script\":" + JsonString(options.scriptName) +
                                          ",\"line\":" + std::to_string(line));
    }
    return "tavio: " + EscapeText(options.scriptName) + ":" + std::to_string(line) + ": " + message;
}

Session::Session(Machine& machine, OutBuffer& out, OutBuffer& err, SessionOptions options)
    : m_machine(machine), m_out(out), m_err(err), m_options(std::move(options)) {
    std::memcpy(m_lastBefore.data(), machine.Processor().m_memory, m_lastBefore.size());
    m_firstBefore = m_lastBefore;
}

void Session::ResetTracking() {
    m_timedOut = false;
    m_wallTimedOut = false;
    m_ranSinceReset = false;
    m_failures.clear();
    m_failureCount = 0;
    std::memcpy(m_lastBefore.data(), m_machine.Processor().m_memory, m_lastBefore.size());
    m_firstBefore = m_lastBefore;
}

void Session::Warn(const std::string& message) {
    ReportAfterOutput(m_out, m_err,
                      m_options.json
                          ? "{\"type\":\"warning\",\"message\":" + JsonString(message) + "}"
                          : "warning: " + message);
}

std::string Session::Load(const std::string& path, FileKind kind, int& status,
                          const CachedLoad* replay) {
    const bool standardInput = replay == nullptr && path == "-";
    if (standardInput && m_options.scriptOnStdin) {
        return "load - reads standard input, which holds the script here";
    }
    const CachedLoad* cache = replay;
    if (standardInput && m_stdinLoad.valid) cache = &m_stdinLoad;
    CachedLoad fresh;
    if (cache == nullptr) {
        const LoadReport report = ReadProgram(path, kind, fresh.memory, m_err, &m_out);
        if (!report.opened) return report.message;
        fresh.valid = true;
        fresh.outcome = report.outcome;
        fresh.message = report.message;
        cache = &fresh;
    }
    ApplyLoad(m_machine, cache->memory);
    std::memcpy(m_lastBefore.data(), m_machine.Processor().m_memory, m_lastBefore.size());
    if (!m_ranSinceReset) m_firstBefore = m_lastBefore;
    const LoadReport::Outcome outcome = cache->outcome;
    const std::string message = cache->message;
    if (cache == &fresh && standardInput) m_stdinLoad = fresh;
    if (cache != &m_lastLoad) m_lastLoad = *cache;
    switch (outcome) {
        case LoadReport::Outcome::Loaded: return {};
        case LoadReport::Outcome::Empty:
        case LoadReport::Outcome::Malformed:
            Warn(message);
            status = 3;
            return {};
        case LoadReport::Outcome::Unreadable: return message;
    }
    return {};
}

void Session::Run(std::uint64_t n, int whole, bool isRun) {
    const CProcessor& cpu = m_machine.Processor();
    std::memcpy(m_lastBefore.data(), cpu.m_memory, m_lastBefore.size());
    if (!m_ranSinceReset) {
        m_firstBefore = m_lastBefore;
        m_ranSinceReset = true;
    }
    if (m_options.wallSeconds > 0) {
        // A safety net for a grader: the run goes in slices, the clock read between them.
        constexpr std::uint64_t kSlice = 1 << 20;
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t left = n;
        while (left > 0 && !cpu.m_halted) {
            left -= RunSteps(m_machine, std::min(left, kSlice), whole);
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (left > 0 && !cpu.m_halted && spent.count() >= m_options.wallSeconds) {
                m_wallTimedOut = true;
                break;
            }
        }
    } else {
        RunSteps(m_machine, n, whole);
    }
    if (!cpu.m_halted && (isRun || m_wallTimedOut)) {
        if (isRun) {
            m_timedOut = true;
            m_timeoutLimit = n;
        }
        // Where it loops: the addresses of the next instructions, run on a copy.
        CProcessor probe = cpu;
        if (probe.m_phase != 0) probe.Step(1);
        m_loopLow = m_loopHigh = probe.m_PC;
        for (int i = 0; i < 256 && !probe.m_halted; ++i) {
            m_loopLow = std::min(m_loopLow, probe.m_PC);
            m_loopHigh = std::max(m_loopHigh, probe.m_PC);
            probe.Step(1);
        }
    }
}

void Session::Fail(const Command& command, unsigned long long line, std::string got,
                   std::string reason) {
    Failure f;
    f.line = line;
    f.caseName = m_case;
    f.expectation = command.text;
    f.got = std::move(got);
    f.reason = std::move(reason);
    ++m_failureCount;
    if (m_options.keptFailures == 0 || m_failures.size() < m_options.keptFailures)
        m_failures.push_back(std::move(f));
}

void Session::Expect(const Command& c, unsigned long long line) {
    const CProcessor& cpu = m_machine.Processor();
    using K = Command::Kind;
    switch (c.kind) {
        case K::ExpectHalted:
            if (!cpu.m_halted) Fail(c, line, "running", "not halted");
            return;
        case K::ExpectRunning:
            if (cpu.m_halted) Fail(c, line, "halted", "halted, expected running");
            return;
        case K::ExpectRegister: {
            const std::uint8_t v = cpu.*c.reg->field;
            if (v == c.count) return;
            const auto text = [&](std::uint64_t x) {
                return c.reg->flag ? std::to_string(x) : HexText(static_cast<std::uint8_t>(x));
            };
            Fail(c, line, text(v),
                 std::string(c.reg->name) + " is " + text(v) + ", expected " + text(c.count));
            return;
        }
        case K::ExpectPhase:
            if (cpu.m_phase == c.count) return;
            Fail(c, line, std::to_string(cpu.m_phase),
                 "phase is " + std::to_string(cpu.m_phase) + ", expected " +
                     std::to_string(c.count));
            return;
        case K::ExpectMem: {
            const std::uint8_t* p = cpu.m_memory + c.address;
            if (std::memcmp(p, c.bytes.data(), c.bytes.size()) == 0) return;
            const std::string got = JoinedBytes(p, c.bytes.size());
            Fail(c, line, got,
                 "mem " + HexText(c.address, 3) + " is " + got + ", expected " +
                     JoinedBytes(c.bytes.data(), c.bytes.size()));
            return;
        }
        case K::ExpectUnchanged: {
            std::string got;
            std::size_t changed = 0;
            const std::size_t end = c.address + static_cast<std::size_t>(c.count);
            for (std::size_t i = c.address; i < end; ++i) {
                if (cpu.m_memory[i] == m_lastBefore[i]) continue;
                if (std::find(c.except.begin(), c.except.end(), i) != c.except.end()) continue;
                if (++changed <= 8) {
                    if (!got.empty()) got += ", ";
                    got += HexText(static_cast<std::uint32_t>(i), 3) + " " +
                           HexText(m_lastBefore[i]) + "->" + HexText(cpu.m_memory[i]);
                }
            }
            if (changed == 0) return;
            if (changed > 8) got += " and " + std::to_string(changed - 8) + " more";
            Fail(c, line, got, "changed " + got);
            return;
        }
        case K::ExpectPhases:
            if (m_machine.Phases() <= c.count) return;
            Fail(c, line, std::to_string(m_machine.Phases()),
                 "ran " + std::to_string(m_machine.Phases()) + " phases, expected at most " +
                     std::to_string(c.count));
            return;
        case K::Load:
        case K::Reload:
        case K::Set:
        case K::Poke:
        case K::Sp:
        case K::Si:
        case K::Run:
        case K::Reset:
        case K::AllReset:
        case K::State:
        case K::Mem:
        case K::Disasm:
        case K::Case:
        case K::Limit: return;
    }
}

void Session::Mem(const Command& c) {
    const std::uint8_t* memory = m_machine.Processor().m_memory;
    if (m_options.json) {
        std::string text =
            "{\"type\":\"mem\",\"address\":" + std::to_string(c.address) + ",\"bytes\":[";
        for (std::uint64_t i = 0; i < c.count; ++i) {
            if (i != 0) text += ',';
            text += std::to_string(memory[c.address + i]);
        }
        m_out.Write(text + "]}\n");
        return;
    }
    for (std::uint64_t i = 0; i < c.count; ++i) {
        const std::uint8_t b = memory[c.address + i];
        char digits[2];
        PutHex(digits, b);
        m_out.Put(digits[0]);
        m_out.Put(digits[1]);
        m_out.Put(i + 1 == c.count || i % 16 == 15 ? '\n' : ' ');
    }
}

int Session::Execute(const Command& c, unsigned long long line, std::string& error) {
    ScriptCommands::Step step{c, line, 0, {}};
    ScriptCommands::kRows[c.row].run(*this, step);
    error = std::move(step.error);
    return error.empty() ? step.status : 2;
}

namespace {

void PrintFailure(const SessionOptions& options, const Failure& f, OutBuffer& out) {
    if (options.json) {
        out.Write("{\"type\":\"fail\",\"script\":" + JsonString(options.scriptName) +
                  ",\"line\":" + std::to_string(f.line) +
                  (f.caseName.empty() ? std::string() : ",\"case\":" + JsonString(f.caseName)) +
                  ",\"expectation\":" + JsonString(f.expectation) +
                  ",\"got\":" + JsonString(f.got) + "}\n");
        return;
    }
    out.Write("FAIL " + EscapeText(options.scriptName) + ":" + std::to_string(f.line) +
              (f.caseName.empty() ? std::string() : " [" + EscapeText(f.caseName) + "]") + ": " +
              f.expectation + ": got " + f.got + "\n");
}

}  // namespace

int RunScript(InputFile& script, Machine& machine, OutBuffer& out, OutBuffer& err,
              SessionOptions options) {
    // Whoever feeds the script line by line sees the output of each line before sending the
    // next: the output is flushed whenever reading the script would wait.
    script.SetBeforeRead([&out] { out.Flush(); });
    options.scriptOnStdin = script.IsStandardInput();
    Session session(machine, out, err, options);
    ScriptReader reader(script);
    int status = 0;
    std::string text;
    bool tooLong = false;
    bool stopped = false;
    Command command;
    while (reader.Next(text, tooLong)) {
        std::string error;
        int lineStatus = 0;
        if (tooLong) {
            error = LongLineMessage();
        } else if (ParseLine(text, command, error) == LineKind::Command) {
            lineStatus = session.Execute(command, reader.Number(), error);
        } else if (error.empty()) {
            continue;
        }
        if (!error.empty()) {
            ReportAfterOutput(out, err, ScriptMessage(options, reader.Number(), error));
            // Where several statuses apply, the highest wins: a malformed load before the bad
            // line still gives 3.
            status = std::max(status, 2);
            stopped = true;
            break;
        }
        status = std::max(status, lineStatus);
        if (!session.Failures().empty()) {
            for (const Failure& f : session.Failures())
                PrintFailure(options, f, out);
            session.Failures().clear();
            status = std::max(status, 1);
        }
        if (out.Failed()) return std::max(status, 2);  // the caller reports the write error
    }
    script.SetBeforeRead(nullptr);
    if (!stopped && script.Error() != 0) {
        const std::string message = EscapeText(script.Name()) + ": " + script.Reason();
        ReportAfterOutput(out, err, options.json ? JsonErrorLine(message) : "tavio: " + message);
        return std::max(status, 2);
    }
    return status;
}

}  // namespace tavio::grade
