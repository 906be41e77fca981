#include "cli/script.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/session.h"
#include "cli/source_load.h"
#include "cli/state_line.h"
#include "files/hex_scan.h"

namespace tavio::cli {
namespace {

// A script line is a short command: a longer line is refused as soon as it passes this, without
// being read to its end.
constexpr std::size_t kMaxScriptLine = 4096;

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

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        char d = b[i];
        if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
        if (c != d) return false;
    }
    return true;
}

struct RegisterName {
    std::string_view name;
    RegisterSelector selector;
    std::uint32_t max;  // 0xFF for registers, 1 for flags
};

constexpr RegisterName kRegisters[] = {
    {"ACC", SelectACC, 0xFF}, {"IX", SelectIX, 0xFF}, {"PC", SelectPC, 0xFF},
    {"MAR", SelectMAR, 0xFF}, {"IR", SelectIR, 0xFF}, {"CF", SelectCF, 1},
    {"VF", SelectVF, 1},      {"NF", SelectNF, 1},    {"ZF", SelectZF, 1},
};

constexpr std::uint32_t kLastAddress = CProcessor::kMemorySize - 1;

// One line on standard error, after the output written before it, so the two keep their order.
void ReportAfterOutput(OutBuffer& out, OutBuffer& err, const std::string& line) {
    out.Flush();
    err.Write(line + "\n");
    err.Flush();
}

class Interpreter {
  public:
    Interpreter(CProcessor& cpu, OutBuffer& out, OutBuffer& err, bool json, bool scriptOnStdin)
        : m_cpu(cpu), m_out(out), m_err(err), m_json(json), m_scriptOnStdin(scriptOnStdin) {}

    // Runs one trimmed, non-empty line. Returns the error message, empty when it ran.
    std::string Execute(std::string_view line) {
        const std::string_view command = line.substr(0, WordLength(line));
        const std::string_view rest = Trim(line.substr(command.size()));
        const std::vector<std::string_view> args = Words(rest);
        if (EqualsIgnoreCase(command, "load")) return Load(rest);
        if (EqualsIgnoreCase(command, "set")) return Set(args);
        if (EqualsIgnoreCase(command, "poke")) return Poke(args);
        if (EqualsIgnoreCase(command, "sp")) return Repeat("sp", args, 1, 0);
        if (EqualsIgnoreCase(command, "si")) return Repeat("si", args, 1, 1);
        if (EqualsIgnoreCase(command, "run")) return Repeat("run", args, kDefaultRunPhases, 0);
        if (EqualsIgnoreCase(command, "reset")) return NoArguments("reset", args, 0);
        if (EqualsIgnoreCase(command, "allreset")) return NoArguments("allreset", args, 1);
        if (EqualsIgnoreCase(command, "state")) return State(args);
        if (EqualsIgnoreCase(command, "mem")) return Mem(args);
        if (EqualsIgnoreCase(command, "disasm")) return Disasm(args);
        return "unknown command " + Quote(command);
    }

  private:
    // The path is the rest of the line, so it may hold blanks.
    std::string Load(std::string_view path) {
        if (path.empty()) return "load needs a PATH";
        // "-" is standard input, unless the script itself is being read from there.
        const LoadOperand operand = ParseLoadOperand(path);
        if (operand.path == "-" && m_scriptOnStdin) {
            return "load - reads standard input, which holds the script here";
        }
        const LoadReport report = LoadProgram(m_cpu, operand.path, operand.kind, m_err, &m_out);
        switch (report.outcome) {
            case LoadReport::Outcome::Loaded: return {};
            case LoadReport::Outcome::Malformed:
                ReportAfterOutput(m_out, m_err, "warning: " + report.message);
                return {};
            case LoadReport::Outcome::Unreadable: return report.message;
        }
        return {};
    }

    std::string Set(const std::vector<std::string_view>& args) {
        if (args.size() != 2) return "set needs NAME and HEX, as in: set ACC 7F";
        for (const RegisterName& r : kRegisters) {
            if (!EqualsIgnoreCase(args[0], r.name)) continue;
            std::uint32_t value;
            if (!ParseHex(args[1], r.max, value)) {
                return std::string(r.name) +
                       (r.max == 1 ? " takes 0 or 1, not "
                                   : " takes a hexadecimal value 0 to FF, not ") +
                       Quote(args[1]);
            }
            m_cpu.SetRegister(r.selector, static_cast<int>(value));
            return {};
        }
        return "unknown register " + Quote(args[0]) + " (ACC IX PC MAR IR CF VF NF ZF)";
    }

    std::string Poke(const std::vector<std::string_view>& args) {
        if (args.size() != 2) return "poke needs ADDR and HEX, as in: poke 180 05";
        std::uint32_t address;
        std::uint32_t value;
        if (!ParseHex(args[0], kLastAddress, address)) return BadAddress(args[0]);
        if (!ParseHex(args[1], 0xFF, value)) {
            return "value takes a hexadecimal value 0 to FF, not " + Quote(args[1]);
        }
        m_cpu.m_memory[address] = static_cast<std::uint8_t>(value);
        return {};
    }

    static std::string BadAddress(std::string_view text) {
        return "address takes a hexadecimal value 0 to 1FF, not " + Quote(text);
    }

    // Step(whole) N times, N the optional decimal count in args; Step does nothing once
    // halted, so the loop stops there. With whole 0 this is also `run`: N phases or a halt.
    std::string Repeat(std::string_view name, const std::vector<std::string_view>& args,
                       std::uint64_t fallback, int whole) {
        if (args.size() > 1) return std::string(name) + " takes at most one count N";
        std::uint64_t n = fallback;
        if (args.size() == 1 && !ParseCount(args[0], UINT64_MAX, n)) {
            return std::string(name) + " takes a decimal count N, not " + Quote(args[0]);
        }
        RunSteps(m_cpu, n, whole);
        return {};
    }

    std::string NoArguments(std::string_view name, const std::vector<std::string_view>& args,
                            int clearMemory) {
        if (!args.empty()) return std::string(name) + " takes no arguments";
        m_cpu.Reset(clearMemory);
        return {};
    }

    std::string State(const std::vector<std::string_view>& args) {
        if (!args.empty()) return "state takes no arguments";
        PrintState(m_cpu, m_json, m_out);
        return {};
    }

    std::string Mem(const std::vector<std::string_view>& args) {
        if (args.size() > 2) return "mem takes at most ADDR and COUNT, as in: mem 180 16";
        std::uint32_t address = 0;
        if (!args.empty() && !ParseHex(args[0], kLastAddress, address)) {
            return BadAddress(args[0]);
        }
        const std::uint64_t room = CProcessor::kMemorySize - address;
        std::uint64_t count = room;
        if (args.size() == 2) {
            if (!ParseCount(args[1], UINT64_MAX, count)) {
                return "mem takes a decimal COUNT, not " + Quote(args[1]);
            }
            if (count > room) {
                return "mem " + std::string(args[0]) + " " + std::string(args[1]) +
                       " runs past the end of memory (at most " + std::to_string(room) +
                       (room == 1 ? " byte" : " bytes") + " from there)";
            }
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t b = m_cpu.m_memory[address + i];
            m_out.Put(HexDigitOf(b >> 4u));
            m_out.Put(HexDigitOf(b));
            m_out.Put(i + 1 == count || i % 16 == 15 ? '\n' : ' ');
        }
        return {};
    }

    std::string Disasm(const std::vector<std::string_view>& args) {
        if (!args.empty()) return "disasm takes no arguments";
        m_out.Write(m_cpu.Disassemble());
        m_out.Put('\n');
        return {};
    }

    CProcessor& m_cpu;
    OutBuffer& m_out;
    OutBuffer& m_err;
    bool m_json;
    bool m_scriptOnStdin;
};

// Runs every line; the status as RunScript returns it.
int RunLines(InputFile& script, CProcessor& cpu, OutBuffer& out, OutBuffer& err, bool json) {
    Interpreter interpreter(cpu, out, err, json, script.IsStandardInput());
    std::string text;
    for (unsigned long long number = 1; script.ReadLine(text, kMaxScriptLine); ++number) {
        std::string error;
        if (text.size() > kMaxScriptLine) {
            error = "line longer than " + std::to_string(kMaxScriptLine) + " characters";
        } else {
            std::string_view line = text;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            line = Trim(line);
            if (line.empty() || line.front() == '#') continue;
            error = interpreter.Execute(line);
        }
        if (!error.empty()) {
            ReportAfterOutput(out, err, std::to_string(number) + ": " + error);
            return 2;
        }
        if (out.Failed()) return 2;  // the caller reports the write error
    }
    if (script.Error() != 0) {
        ReportAfterOutput(out, err, "tavio: " + script.ErrorMessage());
        return 2;
    }
    return 0;
}

}  // namespace

int RunScript(InputFile& script, CProcessor& cpu, OutBuffer& out, OutBuffer& err, bool json) {
    // Whoever feeds the script line by line sees the output of each line before sending the
    // next: the output is flushed whenever reading the script would wait.
    script.SetBeforeRead([&out] { out.Flush(); });
    const int status = RunLines(script, cpu, out, err, json);
    script.SetBeforeRead(nullptr);
    return status;
}

}  // namespace tavio::cli
