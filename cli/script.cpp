#include "cli/script.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "cli/session.h"
#include "cli/state_line.h"
#include "core/assembler.h"
#include "core/text.h"
#include "files/hex_scan.h"

namespace tavio::cli {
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
    return "address takes a hexadecimal value 0 to 1FF, not " + Quote(text);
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
    if (!ParseHex(words[first], kLastAddress, c.address)) return BadAddress(words[first]);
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
        if (!ParseHex(args[1], kLastAddress, c.address)) return BadAddress(args[1]);
        if (!ParseCount(args[2], UINT64_MAX, c.count)) {
            return "expect unchanged takes a decimal COUNT, not " + Quote(args[2]);
        }
        const std::uint64_t room = CProcessor::kMemorySize - c.address;
        if (c.count > room) return PastTheEnd("expect unchanged " + Joined(args, 1, 3), room);
        for (std::size_t i = 4; i < args.size(); ++i) {
            std::uint32_t a;
            if (!ParseHex(args[i], kLastAddress, a)) return BadAddress(args[i]);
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

std::string ParseCommand(std::string_view line, Command& c) {
    const std::string_view name = line.substr(0, WordLength(line));
    const std::string_view rest = Trim(line.substr(name.size()));
    const std::vector<std::string_view> args = Words(rest);
    using K = Command::Kind;
    if (EqualsIgnoringCase(name, "load")) {
        // The path is the rest of the line, so it may hold blanks.
        if (rest.empty()) return "load needs a PATH";
        c.kind = K::Load;
        const LoadOperand operand = ParseLoadOperand(rest);
        c.text = operand.path;
        c.fileKind = operand.kind;
        return {};
    }
    if (EqualsIgnoringCase(name, "reload")) {
        c.kind = K::Reload;
        return NoArguments("reload", args);
    }
    if (EqualsIgnoringCase(name, "set")) {
        c.kind = K::Set;
        if (args.size() != 2) return "set needs NAME and HEX, as in: set ACC 7F";
        c.reg = FindRegister(args[0]);
        if (c.reg == nullptr) {
            return "unknown register " + Quote(args[0]) + " (ACC IX PC MAR IR CF VF NF ZF)";
        }
        std::uint32_t value;
        if (!ParseHex(args[1], c.reg->flag ? 1 : 0xFF, value)) {
            return std::string(c.reg->name) +
                   (c.reg->flag ? " takes 0 or 1, not "
                                : " takes a hexadecimal value 0 to FF, not ") +
                   Quote(args[1]);
        }
        c.count = value;
        return {};
    }
    if (EqualsIgnoringCase(name, "poke")) {
        c.kind = K::Poke;
        if (args.size() < 2) return "poke needs ADDR and HEX, as in: poke 180 05";
        return ParseBytes(args, 0, "poke", c);
    }
    if (EqualsIgnoringCase(name, "sp")) {
        c.kind = K::Sp;
        c.count = 1;
        return Count("sp", args, c);
    }
    if (EqualsIgnoringCase(name, "si")) {
        c.kind = K::Si;
        c.count = 1;
        return Count("si", args, c);
    }
    if (EqualsIgnoringCase(name, "run")) {
        c.kind = K::Run;
        return Count("run", args, c);
    }
    if (EqualsIgnoringCase(name, "reset")) {
        c.kind = K::Reset;
        return NoArguments("reset", args);
    }
    if (EqualsIgnoringCase(name, "allreset")) {
        c.kind = K::AllReset;
        return NoArguments("allreset", args);
    }
    if (EqualsIgnoringCase(name, "state")) {
        c.kind = K::State;
        return NoArguments("state", args);
    }
    if (EqualsIgnoringCase(name, "disasm")) {
        c.kind = K::Disasm;
        return NoArguments("disasm", args);
    }
    if (EqualsIgnoringCase(name, "mem")) {
        c.kind = K::Mem;
        if (args.size() > 2) return "mem takes at most ADDR and COUNT, as in: mem 180 16";
        if (!args.empty() && !ParseHex(args[0], kLastAddress, c.address)) {
            return BadAddress(args[0]);
        }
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
    if (EqualsIgnoringCase(name, "expect")) return ParseExpect(args, c);
    if (EqualsIgnoringCase(name, "case")) {
        c.kind = K::Case;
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
    if (EqualsIgnoringCase(name, "limit")) {
        c.kind = K::Limit;
        if (args.size() != 1) return "limit needs a count N, as in: limit 100000";
        if (!ParseCount(args[0], UINT64_MAX, c.count)) {
            return "limit takes a decimal count N, not " + Quote(args[0]);
        }
        return {};
    }
    return "unknown command " + Quote(name);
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

LineKind ParseLine(std::string_view line, Command& command, std::string& error) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') return LineKind::Skip;
    command = Command{};
    error = ParseCommand(line, command);
    return error.empty() ? LineKind::Command : LineKind::Error;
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
    using K = Command::Kind;
    int status = 0;
    switch (c.kind) {
        case K::Load: error = Load(c.text, c.fileKind, status, nullptr); break;
        case K::Reload:
            if (!m_lastLoad.valid) {
                error = "reload needs an earlier load";
                break;
            }
            error = Load({}, FileKind::Auto, status, &m_lastLoad);
            break;
        case K::Set:
            m_machine.Change(ChangeKind::Set, [&c](CProcessor& cpu) {
                cpu.SetRegister(c.reg->selector, static_cast<int>(c.count));
            });
            break;
        case K::Poke:
            m_machine.Change(ChangeKind::Poke, [&c](CProcessor& cpu) {
                std::memcpy(cpu.m_memory + c.address, c.bytes.data(), c.bytes.size());
            });
            break;
        case K::Sp: Run(c.count, 0, false); break;
        case K::Si: Run(c.count, 1, false); break;
        case K::Run: Run(c.hasCount ? c.count : m_options.limit, 0, true); break;
        case K::Reset:
            m_machine.Change(
                ChangeKind::Reset, [](CProcessor& cpu) { cpu.Reset(0); }, true);
            break;
        case K::AllReset:
            m_machine.Change(
                ChangeKind::AllReset, [](CProcessor& cpu) { cpu.Reset(1); }, true);
            break;
        case K::State: PrintState(m_machine, m_options.json, m_out); break;
        case K::Mem: Mem(c); break;
        case K::Disasm:
            m_out.Write(m_machine.Processor().Disassemble());
            m_out.Put('\n');
            break;
        case K::ExpectHalted:
        case K::ExpectRunning:
        case K::ExpectRegister:
        case K::ExpectPhase:
        case K::ExpectMem:
        case K::ExpectUnchanged:
        case K::ExpectPhases: Expect(c, line); break;
        case K::Case: m_case = c.text; break;
        case K::Limit:
            if (!m_options.limitFixed) m_options.limit = c.count;
            break;
    }
    return error.empty() ? status : 2;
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

}  // namespace tavio::cli
