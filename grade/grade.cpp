#include "grade/grade.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/machine.h"
#include "core/registers.h"
#include "core/text.h"
#include "files/hex_scan.h"
#include "grade/arguments.h"
#include "grade/input_file.h"
#include "grade/output_file.h"
#include "grade/session.h"
#include "grade/source_load.h"

namespace tavio::grade {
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

const char* VisibilityName(Visibility v) {
    switch (v) {
        case Visibility::Visible: return "visible";
        case Visibility::Hidden: return "hidden";
        case Visibility::AfterDue: return "after_due_date";
        case Visibility::AfterPublished: return "after_published";
    }
    return "visible";
}

namespace {

bool IsBlankChar(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.back()))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> SplitWords(std::string_view s) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < s.size();) {
        while (i < s.size() && IsBlankChar(s[i]))
            ++i;
        const std::size_t from = i;
        while (i < s.size() && !IsBlankChar(s[i]))
            ++i;
        if (i > from) words.push_back(s.substr(from, i - from));
    }
    return words;
}

bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string Quoted(std::string_view text) {
    return QuoteText(text);
}

std::string BadPlanAddress(std::string_view text) {
    return "address takes a hexadecimal index 0 to 1FF, (00) to (FF) for the data area or [00] "
           "to [FF] for the program area, not " +
           Quoted(text);
}

bool IsExpectKind(Command::Kind k) {
    using K = Command::Kind;
    return k == K::ExpectHalted || k == K::ExpectRunning || k == K::ExpectRegister ||
           k == K::ExpectPhase || k == K::ExpectMem || k == K::ExpectUnchanged ||
           k == K::ExpectPhases;
}

// `say "TEXT"`: the text between the quotes, with \" and \\ for a quote and a backslash.
std::string ParseSay(std::string_view rest, std::string& text) {
    static const std::string kShape =
        "say needs its hint in double quotes, as in: say \"the sum goes to (90)\"";
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return kShape;
    for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\\' && i + 2 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
            c = rest[++i];
        } else if (c == '"') {
            return kShape;
        }
        text += c;
    }
    return {};
}

}  // namespace

bool IsPlanName(std::string_view path) {
    return path.size() > 5 && (Same(path.substr(path.size() - 5), ".plan") ||
                               Same(path.substr(path.size() - 5), ".tavx"));
}

std::string ParsePlanLine(std::string_view line, PlanStep& s) {
    s = PlanStep{};
    const std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() == '#') return {};
    const std::vector<std::string_view> w = SplitWords(t);
    const std::string_view name = w[0];
    using K = PlanStep::Kind;
    if (Same(name, "case")) {
        s.kind = K::Case;
        s.count = 1;
        static const std::string kShape =
            "case needs one NAME, maybe a weight and who sees it, as in: case ramp weight 2 "
            "hidden";
        if (w.size() < 2) return kShape;
        s.text = std::string(w[1]);
        bool weighted = false, seen = false;
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (Same(w[i], "weight") && !weighted && i + 1 < w.size()) {
                if (!ParseCount(w[i + 1], 1000000, s.count))
                    return "weight takes a decimal count 0 to 1000000, not " + Quoted(w[i + 1]);
                weighted = true;
                ++i;
                continue;
            }
            static const std::pair<const char*, Visibility> kWho[] = {
                {"visible", Visibility::Visible},
                {"hidden", Visibility::Hidden},
                {"after_due", Visibility::AfterDue},
                {"after_published", Visibility::AfterPublished}};
            bool known = false;
            for (const auto& [word, v] : kWho) {
                if (Same(w[i], word) && !seen) {
                    s.visibility = v;
                    known = seen = true;
                }
            }
            if (!known) return kShape;
        }
        return {};
    }
    if (Same(name, "say")) {
        s.kind = K::Say;
        return ParseSay(TrimBlanks(t.substr(name.size())), s.text);
    }
    if (Same(name, "reference")) {
        s.kind = K::Reference;
        s.text = std::string(TrimBlanks(t.substr(name.size())));
        if (s.text.empty()) return "reference needs the FILE of the teacher's solution";
        return {};
    }
    if (Same(name, "randomize")) {
        s.kind = K::Randomize;
        const bool shape = w.size() >= 2 && Same(w[1], "data") &&
                           (w.size() == 2 || (w.size() > 3 && Same(w[2], "except")));
        if (!shape)
            return "randomize needs data [except ADDR ...], as in: randomize data except (90)";
        for (std::size_t i = 3; i < w.size(); ++i) {
            std::uint32_t a;
            if (!ParseAddress(w[i], a)) return BadPlanAddress(w[i]);
            s.except.push_back(static_cast<std::uint16_t>(a));
        }
        return {};
    }
    if (Same(name, "poke") && w.size() >= 3 && Same(w[2], "random")) {
        s.kind = K::RandomPoke;
        if (w.size() != 4) return "poke ADDR random needs a count N, as in: poke (80) random 4";
        if (!ParseAddress(w[1], s.address)) return BadPlanAddress(w[1]);
        const std::uint64_t room = CProcessor::kMemorySize - s.address;
        if (!ParseCount(w[3], room, s.count) || s.count == 0)
            return "poke ADDR random takes a decimal count 1 to " + std::to_string(room) +
                   " from there, not " + Quoted(w[3]);
        return {};
    }
    if (Same(name, "set") && w.size() == 3 && Same(w[2], "random")) {
        s.kind = K::RandomSet;
        s.reg = FindRegister(w[1]);
        if (s.reg == nullptr)
            return "unknown register " + Quoted(w[1]) + " (ACC IX PC MAR IR CF VF NF ZF)";
        return {};
    }
    if (Same(name, "expect") && w.size() >= 4 && Same(w[1], "mem") && Same(w[3], "same")) {
        s.kind = K::SameMem;
        s.count = 1;
        if (w.size() > 5)
            return "expect mem ADDR same takes at most a COUNT, as in: expect mem (90) same 2";
        if (!ParseAddress(w[2], s.address)) return BadPlanAddress(w[2]);
        const std::uint64_t room = CProcessor::kMemorySize - s.address;
        if (w.size() == 5 && (!ParseCount(w[4], room, s.count) || s.count == 0))
            return "expect mem ADDR same takes a decimal COUNT 1 to " + std::to_string(room) +
                   " from there, not " + Quoted(w[4]);
        s.text = "expect mem " + std::string(w[2]) + " same" +
                 (w.size() == 5 ? " " + std::string(w[4]) : std::string());
        return {};
    }
    if (Same(name, "expect") && w.size() == 3 && Same(w[2], "same")) {
        s.kind = K::SameRegister;
        s.reg = FindRegister(w[1]);
        if (s.reg == nullptr)
            return "unknown register " + Quoted(w[1]) + " (ACC IX PC MAR IR CF VF NF ZF)";
        s.text = "expect " + std::string(s.reg->name) + " same";
        return {};
    }
    std::string error;
    switch (ParseLine(line, s.command, error)) {
        case LineKind::Error: return error;
        case LineKind::Skip: return {};
        case LineKind::Command: break;
    }
    if (s.command.kind == Command::Kind::Load || s.command.kind == Command::Kind::Reload)
        return "a PLAN has no load: every case starts from a fresh load of FILE";
    s.kind = K::Script;
    return {};
}

namespace {

void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7u;
    }
    out += static_cast<char>(v);
}

std::uint64_t GetVarint(const std::string& in, std::size_t& at) {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(in[at++]);
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if ((b & 0x80u) == 0) return v;
    }
}

}  // namespace

void PlanCases::Add(std::size_t offset, unsigned long long line, std::uint8_t flags) {
    if (m_count % 64 == 0) m_every64.push_back(Mark{m_bytes.size(), m_lastOffset, m_lastLine});
    PutVarint(m_bytes, offset - m_lastOffset);
    PutVarint(m_bytes, line - m_lastLine);
    m_bytes += static_cast<char>(flags);
    m_lastOffset = offset;
    m_lastLine = line;
    ++m_count;
}

void PlanCases::SetWhole(PlanText lines) {
    m_whole = true;
    m_wholeLines = lines;
}

void PlanCases::Next(std::size_t& byte, std::size_t& offset, unsigned long long& line,
                     std::uint8_t& flags) const {
    offset += static_cast<std::size_t>(GetVarint(m_bytes, byte));
    line += GetVarint(m_bytes, byte);
    flags = static_cast<std::uint8_t>(m_bytes[byte++]);
}

// Case `index`, whose entry starts at `byte` and follows the case at offset/line.
PlanCase PlanCases::Make(std::size_t index, std::size_t byte, std::size_t offset,
                         unsigned long long line) const {
    PlanCase c;
    if (m_whole) {
        c.name = "all";
        c.line = 1;
        c.lines = m_wholeLines;
    } else {
        std::uint8_t flags = 0;
        Next(byte, offset, line, flags);
        // The case's lines end where the next case's line starts.
        std::size_t end = m_text.size();
        if (index + 1 < m_count) {
            std::size_t nextOffset = offset;
            unsigned long long nextLine = line;
            std::uint8_t nextFlags = 0;
            Next(byte, nextOffset, nextLine, nextFlags);
            end = nextOffset;
        }
        std::size_t lf = m_text.find('\n', offset);
        if (lf == std::string::npos || lf > end) lf = end;
        PlanStep step;
        ParsePlanLine(std::string_view(m_text).substr(offset, lf - offset), step);
        c.name = std::move(step.text);
        c.weight = step.count;
        c.visibility = step.visibility;
        c.line = line;
        c.lines = {std::min(lf + 1, end), end, line + 1};
        c.random = (flags & kRandom) != 0;
        c.same = (flags & kSame) != 0;
        c.expectsRunning = (flags & kExpectsRunning) != 0;
    }
    c.random = c.random || (m_prologueFlags & kRandom) != 0;
    c.same = c.same || (m_prologueFlags & kSame) != 0;
    c.expectsRunning = c.expectsRunning || (m_prologueFlags & kExpectsRunning) != 0;
    return c;
}

PlanCase PlanCases::operator[](std::size_t i) const {
    if (m_whole) return Make(0, 0, 0, 0);
    const Mark& mark = m_every64[i / 64];
    std::size_t byte = mark.byte, offset = mark.offset;
    unsigned long long line = mark.line;
    std::uint8_t flags = 0;
    for (std::size_t k = i / 64 * 64; k < i; ++k)
        Next(byte, offset, line, flags);
    return Make(i, byte, offset, line);
}

PlanCases::Iterator PlanCases::begin() const {
    Iterator it;
    it.m_cases = this;
    return it;
}

PlanCases::Iterator PlanCases::end() const {
    Iterator it;
    it.m_cases = this;
    it.m_index = size();
    return it;
}

PlanCase PlanCases::Iterator::operator*() const {
    return m_cases->Make(m_index, m_byte, m_offset, m_line);
}

PlanCases::Iterator& PlanCases::Iterator::operator++() {
    if (!m_cases->m_whole) {
        std::uint8_t flags = 0;
        m_cases->Next(m_byte, m_offset, m_line, flags);
    }
    ++m_index;
    return *this;
}

namespace {

// Calls step(parsed, lineNumber) for each line of `lines` that is not blank or a comment. The
// PLAN was parsed whole when it was read, so every line parses.
template <typename Step>
void ForEachStep(const Plan& plan, const PlanText& lines, Step&& step) {
    std::string_view text(plan.cases.Text());
    text = text.substr(lines.begin, lines.end - lines.begin);
    unsigned long long number = lines.line;
    PlanStep parsed;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (ParsePlanLine(line, parsed).empty() && parsed.kind != PlanStep::Kind::Skip)
            step(parsed, number);
        ++number;
    }
}

// The folder of the PLAN for a relative reference.
std::string Beside(const std::string& planPath, const std::string& path) {
    if (path.starts_with('/') || planPath == "-") return path;
    const std::size_t slash = planPath.rfind('/');
    return slash == std::string::npos ? path : planPath.substr(0, slash + 1) + path;
}

constexpr const char* kExerciseMagic = "TAVIO exercise 1";

struct PlanProblem {
    unsigned long long line = 0;
    std::string message;
};

// Reads the PLAN's text and the shape of its cases. Returns false with the problem (line 0:
// the message is a file's "NAME: reason") when it cannot be read or a line is wrong; with
// `all`, every wrong line is collected instead and reading goes on.
bool ScanPlan(const std::string& path, Plan& plan, std::vector<PlanProblem>& problems, bool all) {
    plan = Plan{};
    plan.name = path;
    if (path == "-" && StandardInputClosed()) {
        problems.push_back({0, kStandardInputClosed});
        return false;
    }
    InputFile file(path);
    if (!file.IsOpen()) {
        problems.push_back({0, EscapeText(path) + ": " + file.Reason()});
        return false;
    }
    ScriptReader reader(file);
    std::string text;
    bool tooLong = false;
    PlanStep step;
    unsigned long long firstSame = 0;
    std::string& planText = plan.cases.TextToFill();
    // A PLAN file's text is at most its size: room for it at once, so that it is never copied
    // while it grows.
    struct stat st {};
    if (path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size < (std::int64_t{1} << 32)) {
        try {
            planText.reserve(static_cast<std::size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
        }
    }
    // The flags of the part being read: the prologue's count for every case.
    std::uint8_t prologueFlags = 0, caseFlags = 0;
    bool inCase = false;
    std::size_t caseOffset = 0;
    unsigned long long caseLine = 0;
    const auto finishCase = [&] {
        if (!inCase) return;
        plan.cases.Add(caseOffset, caseLine, caseFlags);
        plan.random = plan.random || (caseFlags & PlanCases::kRandom) != 0;
    };
    // An exercise file: its header and sections before the PLAN, which is its last section.
    enum class Section { Plan, Header, Task, Starter };
    Section section = Section::Plan;
    bool firstLine = true;
    while (reader.Next(text, tooLong)) {
        if (firstLine && text == kExerciseMagic) {
            plan.exercise = true;
            section = Section::Header;
        }
        firstLine = false;
        if (section != Section::Plan) {
            if (text == "--- plan") {
                section = Section::Plan;
                plan.prologue.line = reader.Number() + 1;
            } else if (text == "--- task") {
                section = Section::Task;
            } else if (text == "--- starter") {
                section = Section::Starter;
            } else if (section == Section::Header && text.starts_with("title: ")) {
                plan.title = text.substr(7);
            } else if (section == Section::Header && text.starts_with("hidden cases: ")) {
                std::uint64_t n = 0;
                if (ParseCount(std::string_view(text).substr(14), 1000000, n))
                    plan.hiddenCases = static_cast<std::size_t>(n);
            } else if (section != Section::Header) {
                std::string& into = section == Section::Task ? plan.task : plan.starter;
                into += text.starts_with("\\") ? text.substr(1) : text;
                into += '\n';
            }
            continue;
        }
        if (plan.exercise && text.starts_with("\\")) text.erase(0, 1);
        const std::size_t at = planText.size();
        planText += text;
        planText += '\n';
        const std::string problem = tooLong ? LongLineMessage() : ParsePlanLine(text, step);
        if (!problem.empty()) {
            problems.push_back({reader.Number(), problem});
            if (!all) return false;
            continue;
        }
        std::uint8_t& flags = inCase ? caseFlags : prologueFlags;
        switch (step.kind) {
            case PlanStep::Kind::Case:
                if (!inCase) plan.prologue.end = at;
                finishCase();
                inCase = true;
                caseOffset = at;
                caseLine = reader.Number();
                caseFlags = 0;
                break;
            case PlanStep::Kind::Reference:
                if (inCase || !plan.reference.empty()) {
                    problems.push_back(
                        {reader.Number(), !inCase ? "a PLAN has one reference"
                                                  : "reference belongs in the prologue, before the "
                                                    "first case"});
                    if (!all) return false;
                }
                plan.reference = Beside(path, step.text);
                break;
            case PlanStep::Kind::RandomPoke:
            case PlanStep::Kind::RandomSet:
            case PlanStep::Kind::Randomize: flags |= PlanCases::kRandom; break;
            case PlanStep::Kind::SameMem:
            case PlanStep::Kind::SameRegister:
                flags |= PlanCases::kSame;
                if (firstSame == 0) firstSame = reader.Number();
                break;
            case PlanStep::Kind::Script:
                if (step.command.kind == Command::Kind::ExpectRunning)
                    flags |= PlanCases::kExpectsRunning;
                break;
            case PlanStep::Kind::Skip:
            case PlanStep::Kind::Say: break;
        }
    }
    if (file.Error() != 0) {
        problems.push_back({0, EscapeText(file.Name()) + ": " + file.Reason()});
        return false;
    }
    finishCase();
    plan.cases.SetPrologueFlags(prologueFlags);
    if (!inCase) {
        plan.prologue.end = planText.size();
        plan.cases.SetWhole(plan.prologue);
        plan.prologue = {0, 0, 1};
    }
    plan.random = plan.random || (prologueFlags & PlanCases::kRandom) != 0;
    if (firstSame != 0 && plan.reference.empty()) {
        problems.push_back({firstSame,
                            "same compares with the reference: the PLAN needs a "
                            "`reference FILE` line before its first case"});
        if (!all) return false;
    }
    return problems.empty();
}

// Loads the reference named by the PLAN into plan.referenceMemory: "" or why it cannot be.
std::string LoadReference(Plan& plan) {
    if (plan.reference.empty()) return {};
    std::string printed;
    OutBuffer discard(printed);
    const LoadReport report =
        ReadProgram(plan.reference, FileKind::Auto, plan.referenceMemory, discard);
    if (report.outcome == LoadReport::Outcome::Loaded) return {};
    return "reference " + (report.message.empty() ? EscapeText(plan.reference) : report.message);
}

}  // namespace

std::string ReadPlan(const std::string& path, bool json, Plan& plan) {
    SessionOptions names;
    names.json = json;
    names.scriptName = path;
    const auto plain = [json](const std::string& message) {
        return json ? JsonErrorLine(message) : "tavio: " + message;
    };
    std::vector<PlanProblem> problems;
    if (!ScanPlan(path, plan, problems, false)) {
        const PlanProblem& p = problems.front();
        return p.line == 0 ? plain(p.message) : ScriptMessage(names, p.line, p.message);
    }
    if (const std::string problem = LoadReference(plan); !problem.empty()) return plain(problem);
    return {};
}

std::vector<CheckNote> CheckPlan(const std::string& path) {
    Plan plan;
    std::vector<PlanProblem> problems;
    ScanPlan(path, plan, problems, true);
    std::vector<CheckNote> notes;
    for (const PlanProblem& p : problems)
        notes.push_back(CheckNote{p.line, true, p.message});
    if (!problems.empty() && problems.front().line == 0) return notes;
    if (const std::string problem = LoadReference(plan); !problem.empty())
        notes.push_back(CheckNote{0, true, problem});
    std::uint64_t total = 0;
    const auto checks = [&plan](const PlanText& lines) {
        bool found = false;
        ForEachStep(plan, lines, [&found](const PlanStep& s, unsigned long long) {
            using K = PlanStep::Kind;
            if (s.kind == K::SameMem || s.kind == K::SameRegister) found = true;
            if (s.kind == K::Script && IsExpectKind(s.command.kind)) found = true;
        });
        return found;
    };
    const bool prologueChecks = checks(plan.prologue);
    // Each case's name as a hash, so that names met twice are found by sorting, not by
    // comparing every pair: `repeats` holds (case, line of the first case of its name).
    std::vector<std::pair<std::uint64_t, std::size_t>> hashes;
    hashes.reserve(plan.cases.size());
    for (const PlanCase& c : plan.cases) {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (const char ch : c.name) {
            h ^= static_cast<unsigned char>(ch);
            h *= 0x100000001B3ull;
        }
        hashes.emplace_back(h, hashes.size());
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<std::pair<std::size_t, unsigned long long>> repeats;
    for (std::size_t i = 0; i < hashes.size();) {
        std::size_t j = i + 1;
        while (j < hashes.size() && hashes[j].first == hashes[i].first)
            ++j;
        for (std::size_t k = i + 1; k < j; ++k) {
            const std::string name = plan.cases[hashes[k].second].name;
            for (std::size_t e = i; e < k; ++e) {
                const PlanCase earlier = plan.cases[hashes[e].second];
                if (earlier.name != name) continue;
                repeats.emplace_back(hashes[k].second, earlier.line);
                break;
            }
        }
        i = j;
    }
    std::vector<std::pair<std::uint64_t, std::size_t>>().swap(hashes);
    std::sort(repeats.begin(), repeats.end());
    auto repeat = repeats.begin();
    std::size_t index = 0;
    for (const PlanCase& c : plan.cases) {
        total += c.weight;
        const std::string named = "case " + EscapeText(c.name);
        if (c.random && c.same && c.visibility == Visibility::Visible) {
            notes.push_back(CheckNote{c.line, true,
                                      named + " is visible and compares random inputs with the "
                                              "reference: an exercise file cannot hold its "
                                              "answers (make it hidden, or its inputs fixed)"});
        }
        if (c.weight == 0)
            notes.push_back(CheckNote{c.line, false, named + " weighs 0 and counts for nothing"});
        if (repeat != repeats.end() && repeat->first == index) {
            notes.push_back(CheckNote{
                c.line, false,
                named + " has the name of the case on line " + std::to_string(repeat->second)});
            ++repeat;
        }
        if (!prologueChecks && !checks(c.lines))
            notes.push_back(CheckNote{c.line, false, named + " checks nothing"});
        ++index;
    }
    if (!plan.cases.empty() && total == 0)
        notes.push_back(CheckNote{0, false, "every case weighs 0: no score can be earned"});
    std::stable_sort(notes.begin(), notes.end(),
                     [](const CheckNote& a, const CheckNote& b) { return a.line < b.line; });
    return notes;
}

namespace {

// A section line that could be read as a section's end, or that starts with the escape
// itself, is written after a backslash.
std::string Escaped(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        if (line.starts_with("---") || line.starts_with("\\")) out += '\\';
        out.append(line);
        out += '\n';
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
    return out;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const std::uint8_t b : bytes)
        out += (out.empty() ? "" : " ") + HexText(b);
    return out;
}

}  // namespace

std::string MakeExercise(const Plan& plan, const std::string& title, const std::string& task,
                         const std::string& starter, std::string& text) {
    std::string cases;
    std::size_t hidden = 0;
    const GradeOptions options;
    for (std::size_t i = 0; i < plan.cases.size(); ++i) {
        const PlanCase& c = plan.cases[i];
        if (c.visibility != Visibility::Visible) {
            ++hidden;
            continue;
        }
        if (c.random && c.same) {
            return "case " + EscapeText(c.name) +
                   " is visible and compares random inputs with the reference: its answers "
                   "cannot be written into the exercise (make it hidden, or its inputs fixed)";
        }
        const std::vector<std::vector<std::uint8_t>> same = ReferenceValues(plan, i, options, 0);
        std::size_t k = 0;
        cases +=
            "case " + c.name + (c.weight == 1 ? "" : " weight " + std::to_string(c.weight)) + "\n";
        // The case's lines as written, but each `same` with the reference's bytes.
        std::string_view lines(plan.cases.Text());
        lines = lines.substr(c.lines.begin, c.lines.end - c.lines.begin);
        PlanStep step;
        while (!lines.empty()) {
            const std::size_t lf = lines.find('\n');
            const std::string_view line = lines.substr(0, lf);
            lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
            ParsePlanLine(line, step);
            if (step.kind == PlanStep::Kind::SameMem) {
                cases +=
                    "expect mem " + HexText(step.address, 3) + " " + HexBytes(same[k++]) + "\n";
            } else if (step.kind == PlanStep::Kind::SameRegister) {
                const std::uint8_t v = same[k++].front();
                cases += "expect " + std::string(step.reg->name) + " " +
                         (step.reg->flag ? std::to_string(v) : HexText(v)) + "\n";
            } else {
                cases += std::string(line) + "\n";
            }
        }
    }
    // The prologue, without the reference: the student's file does not have it.
    std::string prologue;
    std::string_view lines(plan.cases.Text());
    lines = lines.substr(plan.prologue.begin, plan.prologue.end - plan.prologue.begin);
    PlanStep step;
    while (!lines.empty()) {
        const std::size_t lf = lines.find('\n');
        const std::string_view line = lines.substr(0, lf);
        lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
        ParsePlanLine(line, step);
        if (step.kind == PlanStep::Kind::SameMem || step.kind == PlanStep::Kind::SameRegister)
            return "the prologue compares with the reference: its answers cannot be written into "
                   "the exercise";
        if (step.kind != PlanStep::Kind::Reference) prologue += std::string(line) + "\n";
    }
    std::string oneLine = title;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    text = std::string(kExerciseMagic) + "\ntitle: " + oneLine +
           "\nhidden cases: " + std::to_string(hidden) + "\n--- task\n" + Escaped(task) +
           "--- starter\n" + Escaped(starter) + "--- plan\n" + Escaped(prologue + cases);
    return {};
}

std::uint64_t FileSeed(const GradeOptions& options, const std::string& path) {
    if (options.seedFrom.empty() && !options.seedPerFile) return options.seed;
    // FNV-1a of the text, mixed with the report's seed.
    const std::string& text = options.seedFrom.empty() ? path : options.seedFrom;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    std::uint64_t z = options.seed ^ h;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) % 10000000000ull;  // ten digits at most, easy to copy
}

LoadedFile LoadForGrading(const Plan& plan, const std::string& path, const GradeOptions& options,
                          bool nameCases) {
    const auto start = std::chrono::steady_clock::now();
    LoadedFile loaded;
    FileResult& file = loaded.result;
    file.path = path;
    file.seed = FileSeed(options, path);
    LoadReport report;
    std::string bytes;
    std::string diagnostics;
    OutBuffer discard(diagnostics);  // an assembler's messages: the report gives the count
    if (IsSourceName(path)) {
        // With --strict a source's diagnostics are the file's notes, with line and column.
        std::vector<Diagnostic> found;
        report = ReadProgram(path, FileKind::Source, loaded.memory, discard, nullptr,
                             options.strict ? &found : nullptr);
        for (const Diagnostic& d : found)
            file.warnings.push_back(NoteOf(d));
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
    if (nameCases) NameCases(plan, file);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    file.seconds = spent.count();
    return loaded;
}

CaseResult NamedCase(const PlanCase& c, const FileResult& file) {
    CaseResult r;
    r.name = c.name;
    r.weight = c.weight;
    r.visibility = c.visibility;
    if (file.load != "ok") {
        r.status = CaseStatus::Error;
        r.reason = file.loadMessage;
    }
    return r;
}

void NameCases(const Plan& plan, FileResult& file) {
    file.cases.clear();
    file.weightTotal = 0;
    for (const PlanCase& c : plan.cases) {
        file.weightTotal += c.weight;
        file.cases.push_back(NamedCase(c, file));
    }
}

void FoldCase(FileResult& file, CaseResult&& r) {
    file.folded = true;
    ++file.caseCount;
    file.weightTotal += r.weight;
    file.phases += r.phases;
    file.seconds += r.seconds;
    switch (r.status) {
        case CaseStatus::Pass:
            ++file.passed;
            file.weightPassed += r.weight;
            return;
        case CaseStatus::Fail: ++file.failed; break;
        case CaseStatus::Timeout: ++file.timeouts; break;
        case CaseStatus::Error: ++file.errors; break;
    }
    file.cases.push_back(std::move(r));
}

std::size_t CaseCount(const FileResult& file) {
    return file.folded ? file.caseCount : file.cases.size();
}

LoadedFile LoadSourceText(const Plan& plan, const std::string& name, std::string_view source,
                          const GradeOptions& options) {
    LoadedFile loaded;
    FileResult& file = loaded.result;
    file.path = name;
    file.seed = FileSeed(options, name);
    const Assembly assembly = Assemble(source);
    std::size_t errors = 0;
    for (const Diagnostic& d : assembly.diagnostics) {
        errors += SeverityOf(d.code) == Severity::Error;
        if (options.strict) file.warnings.push_back(NoteOf(d));
    }
    if (errors > 0) {
        file.load = "malformed";
        file.loadMessage = "error: " + EscapeText(name) + ": " + std::to_string(errors) +
                           (errors == 1 ? " error" : " errors") + " in the source; nothing loaded";
    } else {
        std::copy(assembly.image.begin(), assembly.image.end(), loaded.memory.begin());
        bool blank = true;
        for (const char c : source)
            blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
        if (blank) {
            file.load = "empty";
            file.loadMessage = "error: empty file";
        }
    }
    NameCases(plan, file);
    return loaded;
}

void GradeCase(const Plan& plan, std::size_t index, const Memory& memory,
               const GradeOptions& options, CaseResult& r, std::uint64_t seed) {
    CProcessor cpu;
    Machine machine(cpu);
    RunCase(machine, plan, index, memory, options, r, seed);
}

namespace {

// The random inputs of one case: SplitMix64 from the file's seed and the case's index, so that
// a case draws the same values whichever thread runs it and whatever ran before.
class CaseRandom {
  public:
    CaseRandom(std::uint64_t seed, std::size_t index)
        : m_state(seed ^ (0xD1B54A32D192ED03ull * (index + 1))) {}
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56u); }

  private:
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30u)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27u)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31u);
    }
    std::uint64_t m_state;
};

// A command the grader makes (a random poke, a `same` with the reference's values), parsed
// from its text as a PLAN line is, so that it runs through the one table of commands.
Command Synthesized(const std::string& text) {
    Command c;
    std::string error;
    ParseLine(text, c, error);
    return c;
}

bool IsExpectation(const PlanStep& s) {
    using K = PlanStep::Kind;
    if (s.kind == K::SameMem || s.kind == K::SameRegister) return true;
    return s.kind == K::Script && IsExpectKind(s.command.kind);
}

// One run of a case's lines through a session: the grader's, which checks, or the reference's,
// which records what each `same` would compare with (`record` given).
struct CaseRun {
    CaseRun(Machine& m, Session& s, const PlanCase& pc, CaseRandom r, std::string& output)
        : machine(m), session(s), c(pc), random(r), discarded(output) {}

    Machine& machine;
    Session& session;
    const PlanCase& c;
    CaseRandom random;
    std::string& discarded;  // what the session printed (`state`, `mem`): not kept
    // Grading: what each `same` compares with, either the values recorded, or the reference's
    // run through the same lines in step with this one, whose machine holds them.
    const std::vector<std::vector<std::uint8_t>>* same = nullptr;
    const CaseRun* reference = nullptr;
    // The reference's run checks nothing; `record` given, it records what each `same` finds.
    bool isReference = false;
    std::vector<std::vector<std::uint8_t>>* record = nullptr;
    CaseResult* result = nullptr;
    // The bytes an expectation of the case names (a stray write is one to any other byte).
    std::bitset<CProcessor::kMemorySize> allowed;
    // The bytes that a failed `expect unchanged` named in the case's reason (its first
    // failure): a stray write is diagnosed once, not again as "also wrote".
    std::vector<std::uint16_t> named;
    std::size_t sameIndex = 0;
    bool stopped = false;
    bool lastFailed = false;  // the last expectation failed: a `say` after it is shown

    void Execute(const Command& command, unsigned long long line) {
        std::string error;
        session.Execute(command, line, error);
    }

    void Step(const PlanStep& s, unsigned long long line) {
        using K = PlanStep::Kind;
        CProcessor& cpu = machine.Processor();
        if (stopped) {
            // The reference still records a value for every `same`, so that the grader's
            // count matches whatever happened.
            if (record != nullptr && (s.kind == K::SameMem || s.kind == K::SameRegister)) Record(s);
            return;
        }
        const std::size_t failuresBefore = session.FailureCount();
        switch (s.kind) {
            case K::Skip:
            case K::Case:
            case K::Reference: return;
            case K::Say:
                if (lastFailed && result != nullptr) result->hints.push_back(s.text);
                return;
            case K::RandomPoke: {
                std::string poke = "poke " + HexText(s.address, 3);
                for (std::uint64_t i = 0; i < s.count; ++i)
                    poke += " " + HexText(random.Byte());
                Execute(Synthesized(poke), line);
                break;
            }
            case K::RandomSet: {
                const std::uint8_t v = s.reg->flag ? random.Byte() & 1u : random.Byte();
                Execute(Synthesized("set " + std::string(s.reg->name) + " " + HexText(v)), line);
                break;
            }
            case K::Randomize: {
                std::string poke = "poke " + HexText(CProcessor::kDataArea, 3);
                for (std::uint32_t a = CProcessor::kDataArea; a < CProcessor::kMemorySize; ++a) {
                    const std::uint8_t v = random.Byte();
                    const bool kept =
                        std::find(s.except.begin(), s.except.end(), a) != s.except.end();
                    poke += " " + HexText(kept ? cpu.m_memory[a] : v);
                }
                Execute(Synthesized(poke), line);
                break;
            }
            case K::SameMem:
            case K::SameRegister: {
                if (isReference) {
                    if (record != nullptr) Record(s);
                    return;
                }
                const std::vector<std::uint8_t> want =
                    reference != nullptr ? reference->Values(s) : (*same)[sameIndex++];
                std::string text;
                if (s.kind == K::SameMem) {
                    text = "expect mem " + HexText(s.address, 3);
                    for (const std::uint8_t b : want)
                        text += " " + HexText(b);
                    for (std::uint64_t i = 0; i < s.count; ++i)
                        allowed.set(static_cast<std::size_t>(s.address + i));
                } else {
                    text = "expect " + std::string(s.reg->name) + " " +
                           HexText(want.empty() ? 0 : want[0]);
                }
                Command expect = Synthesized(text);
                expect.text = s.text;  // a failure names the line as the PLAN writes it
                Execute(expect, line);
                break;
            }
            case K::Script: {
                const Command& command = s.command;
                if (isReference && IsExpectation(s)) return;  // the reference checks nothing
                std::vector<std::uint16_t> changed;
                const bool first = failuresBefore == 0;
                if (first && command.kind == Command::Kind::ExpectUnchanged) {
                    const auto& last = session.LastBefore();
                    const auto from = static_cast<std::size_t>(command.address);
                    const auto to = static_cast<std::size_t>(command.address + command.count);
                    for (std::size_t i = from; i < to; ++i) {
                        if (cpu.m_memory[i] != last[i])
                            changed.push_back(static_cast<std::uint16_t>(i));
                    }
                }
                Execute(command, line);
                if (first && session.FailureCount() > 0) named = std::move(changed);
                if (command.kind == Command::Kind::ExpectMem) {
                    for (std::size_t i = 0; i < command.bytes.size(); ++i)
                        allowed.set(static_cast<std::size_t>(command.address + i));
                }
                if (command.kind == Command::Kind::ExpectUnchanged)
                    for (const std::uint16_t a : command.except)
                        allowed.set(a);
                break;
            }
        }
        discarded.clear();
        if (IsExpectation(s)) lastFailed = session.FailureCount() > failuresBefore;
        // A case stops at its first timeout, so that it costs no more than its limit.
        if (session.WallTimedOut() || (session.TimedOut() && !c.expectsRunning)) stopped = true;
    }

    // What a `same` line finds on this run's machine now.
    std::vector<std::uint8_t> Values(const PlanStep& s) const {
        const CProcessor& cpu = machine.Processor();
        if (s.kind == PlanStep::Kind::SameMem)
            return {cpu.m_memory + s.address, cpu.m_memory + s.address + s.count};
        return {cpu.*s.reg->field};
    }

    void Record(const PlanStep& s) { record->push_back(Values(s)); }
};

SessionOptions CaseSessionOptions(const Plan& plan, const GradeOptions& options) {
    SessionOptions so;
    so.scriptName = plan.name;
    so.limit = options.hasMaxPhases ? options.maxPhases : 1000000;
    so.limitFixed = options.hasMaxPhases;
    so.wallSeconds = options.timeout;
    so.keptFailures = options.keptFailures;
    return so;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> ReferenceValues(const Plan& plan, std::size_t index,
                                                       const GradeOptions& options,
                                                       std::uint64_t seed) {
    std::vector<std::vector<std::uint8_t>> values;
    const PlanCase& c = plan.cases[index];
    if (!c.same) return values;
    CProcessor cpu;
    Machine machine(cpu);
    std::string discarded;
    OutBuffer out(discarded), err(discarded);
    ApplyLoad(machine, plan.referenceMemory, CaseLoad{c.name});
    Session session(machine, out, err, CaseSessionOptions(plan, options));
    session.SetCase(c.name);
    session.ResetTracking();
    CaseRun run(machine, session, c, CaseRandom(seed, index), discarded);
    run.isReference = true;
    run.record = &values;
    const auto step = [&run](const PlanStep& s, unsigned long long line) { run.Step(s, line); };
    ForEachStep(plan, plan.prologue, step);
    ForEachStep(plan, c.lines, step);
    return values;
}

void RunCase(Machine& machine, const Plan& plan, std::size_t index, const Memory& memory,
             const GradeOptions& options, CaseResult& r, std::uint64_t seed) {
    const auto start = std::chrono::steady_clock::now();
    const PlanCase& c = plan.cases[index];
    r.visibility = c.visibility;
    CProcessor& cpu = machine.Processor();
    std::string discarded;
    OutBuffer out(discarded);
    OutBuffer err(discarded);
    // With `same` lines the reference runs the case's lines in step with the file, on its own
    // processor, so that each `same` compares with its machine as it is then, and nothing is
    // recorded however many `same` lines the case has.
    struct Reference {
        CProcessor cpu;
        Machine machine{cpu};
        std::string printed;
        OutBuffer out{printed}, err{printed};
        std::optional<Session> session;
        std::optional<CaseRun> run;
    };
    std::unique_ptr<Reference> ref;
    if (c.same) {
        ref = std::make_unique<Reference>();
        ApplyLoad(ref->machine, plan.referenceMemory, CaseLoad{c.name});
        ref->session.emplace(ref->machine, ref->out, ref->err, CaseSessionOptions(plan, options));
        ref->session->SetCase(c.name);
        ref->session->ResetTracking();
        ref->run.emplace(ref->machine, *ref->session, c, CaseRandom(seed, index), ref->printed);
        ref->run->isReference = true;
    }
    ApplyLoad(machine, memory, CaseLoad{c.name});
    Session session(machine, out, err, CaseSessionOptions(plan, options));
    session.SetCase(c.name);
    session.ResetTracking();
    CaseRun run(machine, session, c, CaseRandom(seed, index), discarded);
    run.reference = ref ? &*ref->run : nullptr;
    run.result = &r;
    const auto step = [&run, &ref](const PlanStep& s, unsigned long long line) {
        if (ref) ref->run->Step(s, line);
        run.Step(s, line);
    };
    ForEachStep(plan, plan.prologue, step);
    ForEachStep(plan, c.lines, step);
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
        if (run.allowed.test(i)) continue;
        r.unexpected.push_back(a);
        if (std::find(run.named.begin(), run.named.end(), a) != run.named.end()) continue;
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
    if (file.folded) return;  // counted as its cases ran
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
        if (f.folded) {
            t.cases += f.caseCount;
            t.passed += f.passed;
            t.failed += f.failed;
            t.timeouts += f.timeouts;
            t.errors += f.errors;
            continue;
        }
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

// What a report says of the random inputs: the seed that replays it, and each file's own when
// it was derived.
struct Seeds {
    bool shown = false;  // the PLAN draws random inputs
    std::uint64_t report = 0;
    bool perFile = false;
    std::string exercise;  // for an exercise file: that its hidden cases are not here
};

// Every reason of a file, each with its case's name: "ramp: mem 190 is 78, expected 88; ones:
// no HLT within 1000 phases (looping in 04-08)".
std::string Reasons(const FileResult& f) {
    if (f.load != "ok") return f.loadMessage;
    std::string out;
    for (const CaseResult& c : f.cases) {
        if (c.status == CaseStatus::Pass) continue;
        out += (out.empty() ? "" : "; ") + EscapeText(c.name) + ": " + c.reason;
        for (const std::string& hint : c.hints)
            out += " (hint: " + EscapeText(hint) + ")";
    }
    return out;
}

std::string TextReport(const std::vector<FileResult>& files, const Seeds& seeds) {
    std::string out;
    for (const FileResult& f : files) {
        out += EscapeText(f.path) + ": " + std::to_string(f.passed) + "/" +
               std::to_string(CaseCount(f)) + " passed, score " + Score(f);
        if (f.load == "ok") out += ", " + Plural(f.phases, "phase", "phases");
        if (seeds.shown && seeds.perFile) out += ", seed " + std::to_string(f.seed);
        const std::string reason = Reasons(f);
        if (!reason.empty()) out += "; " + reason;
        out += '\n';
        for (const CheckNote& n : f.warnings)
            out += "  " + FormatNote(f.path, n, false) + "\n";
    }
    return out + Summary(files) +
           (seeds.shown ? "; seed " + std::to_string(seeds.report) : std::string()) + "\n" +
           seeds.exercise;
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

// A byte-order mark first when asked: spreadsheets in a Japanese locale read UTF-8 without one
// as Shift_JIS.
std::string CsvReport(const std::vector<FileResult>& files, bool bom, const Seeds& seeds) {
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    out += "file,case,status,phases,message,score,points,max_points";
    out += seeds.shown ? ",seed\r\n" : "\r\n";
    for (const FileResult& f : files) {
        // The file's score, on each of its rows: as text (3/4) and as two numbers.
        const std::string score = Score(f) + "," + std::to_string(f.weightPassed) + "," +
                                  std::to_string(f.weightTotal) +
                                  (seeds.shown ? "," + std::to_string(f.seed) : std::string());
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

// The same indices as hexadecimal strings, as the rest of the tools write them: ["190","191"].
std::string HexAddresses(const std::vector<std::uint16_t>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i == 0 ? "\"" : ",\"") + HexText(list[i], 3) + "\"";
    return out + "]";
}

std::string Fraction(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(a) / static_cast<double>(b));
    return text;
}

std::string Strings(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i == 0 ? "" : ",") + JsonString(list[i]);
    return out + "]";
}

std::string JsonReport(const Plan& plan, const std::vector<FileResult>& files, const Seeds& seeds) {
    const Totals t = Count(files);
    std::string out = "{\"format\":\"tavio-test\",\"version\":1,\"plan\":" + JsonString(plan.name);
    if (seeds.shown) out += ",\"seed\":" + std::to_string(seeds.report);
    out += ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileResult& f = files[i];
        out += std::string(i == 0 ? "" : ",") + "\n{\"file\":" + JsonString(f.path) +
               ",\"load\":" + JsonString(f.load);
        if (f.load != "ok") out += ",\"message\":" + JsonString(f.loadMessage);
        if (seeds.shown) out += ",\"seed\":" + std::to_string(f.seed);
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
                   ",\"halted\":" + (c.halted ? "true" : "false") + ",\"visibility\":\"" +
                   VisibilityName(c.visibility) + "\",\"message\":" + JsonString(c.reason) +
                   ",\"hints\":" + Strings(c.hints) + ",\"failures\":[";
            for (std::size_t k = 0; k < c.failures.size(); ++k) {
                const Failure& x = c.failures[k];
                out += std::string(k == 0 ? "" : ",") + "{\"line\":" + std::to_string(x.line) +
                       ",\"expectation\":" + JsonString(x.expectation) +
                       ",\"actual\":" + JsonString(x.got) + "}";
            }
            out += "],\"written\":" + Addresses(c.written) +
                   ",\"written_hex\":" + HexAddresses(c.written) +
                   ",\"unexpected_writes\":" + Addresses(c.unexpected) +
                   ",\"unexpected_writes_hex\":" + HexAddresses(c.unexpected) + "}";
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

std::string JunitReport(const std::vector<FileResult>& files, const Seeds& seeds) {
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
        out += "    <properties><property name=\"score\" value=\"" + Score(f) + "\"/>" +
               (seeds.shown ? "<property name=\"seed\" value=\"" + std::to_string(f.seed) + "\"/>"
                            : std::string()) +
               "</properties>\n";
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
            for (const std::string& hint : c.hints)
                out += "\nhint: " + XmlText(hint);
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

std::string TapReport(const std::vector<FileResult>& files, const Seeds& seeds) {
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
                   (c.hints.empty() ? std::string() : "\n  hints: " + Strings(c.hints)) +
                   "\n  phases: " + std::to_string(c.phases) + "\n  ...\n";
        }
        out += "# " + TapText(f.path) + ": score " + Score(f) +
               (seeds.shown ? ", seed " + std::to_string(f.seed) : std::string()) + "\n";
        for (const CheckNote& w : f.warnings)
            out += "# " + FormatNote(f.path, w, false) + "\n";
    }
    return out + "# " + Summary(files) +
           (seeds.shown ? "; seed " + std::to_string(seeds.report) : std::string()) + "\n";
}

// ---- The course platforms: one hand-in each.

// A case's text for the student: its reason and the hints the PLAN gives for it.
std::string CaseText(const CaseResult& c) {
    std::string out = c.reason;
    for (const std::string& hint : c.hints)
        out += (out.empty() ? "" : "\n") + ("hint: " + hint);
    return out;
}

// The one file's summary line, as the text report writes it, and the seed when there is one.
std::string Overview(const FileResult& f, const Seeds& seeds) {
    std::string out = EscapeText(f.path) + ": " + std::to_string(f.passed) + "/" +
                      std::to_string(CaseCount(f)) + " passed, score " + Score(f);
    if (f.load != "ok") out += "; " + f.loadMessage;
    if (seeds.shown) out += "; seed " + std::to_string(f.seed);
    return out;
}

const FileResult& OneFile(const std::vector<FileResult>& files) {
    static const FileResult none;
    return files.empty() ? none : files.front();
}

// Gradescope's results.json: per test its score out of max_score, passed or failed, its
// output and who sees it; the submission's score is the sum.
std::string GradescopeReport(const std::vector<FileResult>& files, const Seeds& seeds) {
    const FileResult& f = OneFile(files);
    std::string out = "{\"score\":" + std::to_string(f.weightPassed) +
                      ",\"output\":" + JsonString(Overview(f, seeds)) + ",\"tests\":[";
    for (std::size_t i = 0; i < f.cases.size(); ++i) {
        const CaseResult& c = f.cases[i];
        const bool pass = c.status == CaseStatus::Pass;
        out += std::string(i == 0 ? "" : ",") + "\n{\"name\":" + JsonString(c.name) +
               ",\"score\":" + std::to_string(pass ? c.weight : 0) +
               ",\"max_score\":" + std::to_string(c.weight) + ",\"status\":\"" +
               (pass ? "passed" : "failed") + "\",\"output\":" + JsonString(CaseText(c)) +
               ",\"visibility\":\"" + VisibilityName(c.visibility) + "\"}";
    }
    return out + "\n]}\n";
}

// PrairieLearn's results.json: the score as a fraction of 1, tests with points out of
// max_points; a hand-in that cannot be loaded is not gradable (the student is not charged an
// attempt for it).
std::string PrairieLearnReport(const std::vector<FileResult>& files, const Seeds& seeds) {
    const FileResult& f = OneFile(files);
    const bool gradable = f.load == "ok";
    std::string out = std::string("{\"gradable\":") + (gradable ? "true" : "false") +
                      ",\"score\":" + Fraction(f.weightPassed, f.weightTotal) +
                      ",\"message\":" + JsonString(gradable ? Reasons(f) : f.loadMessage) +
                      ",\"output\":" + JsonString(Overview(f, seeds)) + ",\"tests\":[";
    for (std::size_t i = 0; i < f.cases.size(); ++i) {
        const CaseResult& c = f.cases[i];
        const bool pass = c.status == CaseStatus::Pass;
        out += std::string(i == 0 ? "" : ",") + "\n{\"name\":" + JsonString(c.name) +
               ",\"description\":" + JsonString(std::string(CaseStatusName(c.status))) +
               ",\"points\":" + std::to_string(pass ? c.weight : 0) +
               ",\"max_points\":" + std::to_string(c.weight) +
               ",\"message\":" + JsonString(CaseText(c)) + ",\"output\":" + JsonString(c.reason) +
               "}";
    }
    return out + "\n]}\n";
}

// GitHub Classroom's grading reporter: one runner's result, version 1, whose tests' scores add
// up to max_score (the reporter sums them); status pass, fail, or error for a hand-in that
// could not be run.
std::string ClassroomReport(const std::vector<FileResult>& files) {
    const FileResult& f = OneFile(files);
    const char* status = f.load != "ok" ? "error" : f.passed == f.cases.size() ? "pass" : "fail";
    std::string out = std::string("{\"version\":1,\"status\":\"") + status +
                      "\",\"max_score\":" + std::to_string(f.weightTotal) + ",\"tests\":[";
    for (std::size_t i = 0; i < f.cases.size(); ++i) {
        const CaseResult& c = f.cases[i];
        const bool pass = c.status == CaseStatus::Pass;
        out += std::string(i == 0 ? "" : ",") + "\n{\"name\":" + JsonString(c.name) +
               ",\"status\":\"" +
               (pass                            ? "pass"
                : c.status == CaseStatus::Error ? "error"
                                                : "fail") +
               "\",\"score\":" + std::to_string(pass ? c.weight : 0) +
               ",\"message\":" + JsonString(CaseText(c)) + "}";
    }
    return out + "\n]}\n";
}

std::string Html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// CodeRunner's combinator template grader: the fraction of the mark, and a result table
// whose first row holds the headers (iscorrect shows a tick or a cross, ishidden hides a row
// from the student), with the summary before and the seed after it.
std::string CodeRunnerReport(const std::vector<FileResult>& files, const Seeds& seeds) {
    const FileResult& f = OneFile(files);
    std::string out = "{\"fraction\":" + Fraction(f.weightPassed, f.weightTotal) +
                      ",\"prologuehtml\":" + JsonString("<p>" + Html(Overview(f, {})) + "</p>") +
                      ",\"testresults\":[[\"iscorrect\",\"Case\",\"Result\",\"Hint\","
                      "\"Mark\",\"ishidden\"]";
    for (const CaseResult& c : f.cases) {
        const bool pass = c.status == CaseStatus::Pass;
        std::string hints;
        for (const std::string& h : c.hints)
            hints += (hints.empty() ? "" : "\n") + h;
        out += ",\n[" + std::string(pass ? "1" : "0") + "," + JsonString(c.name) + "," +
               JsonString(pass ? std::string("pass") : c.reason) + "," + JsonString(hints) + "," +
               JsonString(std::to_string(pass ? c.weight : 0) + "/" + std::to_string(c.weight)) +
               "," + (c.visibility == Visibility::Visible ? "0" : "1") + "]";
    }
    out += "],\"epiloguehtml\":" +
           JsonString(seeds.shown ? "<p>seed " + std::to_string(f.seed) + "</p>" : std::string());
    return out + ",\"showdifferences\":false}\n";
}

}  // namespace

bool IsPlatformFormat(ReportFormat format) {
    return format == ReportFormat::Gradescope || format == ReportFormat::PrairieLearn ||
           format == ReportFormat::Classroom || format == ReportFormat::CodeRunner;
}

std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         const GradeOptions& options) {
    Seeds seeds;
    seeds.shown = plan.random;
    seeds.report = options.seed;
    seeds.perFile = options.seedPerFile || !options.seedFrom.empty();
    if (plan.exercise) {
        seeds.exercise = EscapeText(plan.name) + " is an exercise file: only its visible cases " +
                         "were run; the teacher's PLAN adds " +
                         Plural(plan.hiddenCases, "hidden case", "hidden cases") + "\n";
    }
    switch (options.format) {
        case ReportFormat::Text: return TextReport(files, seeds);
        case ReportFormat::Csv: return CsvReport(files, options.bom, seeds);
        case ReportFormat::Json: return JsonReport(plan, files, seeds);
        case ReportFormat::Junit: return JunitReport(files, seeds);
        case ReportFormat::Tap: return TapReport(files, seeds);
        case ReportFormat::Gradescope: return GradescopeReport(files, seeds);
        case ReportFormat::PrairieLearn: return PrairieLearnReport(files, seeds);
        case ReportFormat::Classroom: return ClassroomReport(files);
        case ReportFormat::CodeRunner: return CodeRunnerReport(files, seeds);
    }
    return {};
}

std::string FormatReport(const Plan& plan, const std::vector<FileResult>& files,
                         ReportFormat format, bool bom) {
    GradeOptions options;
    options.format = format;
    options.bom = bom;
    return FormatReport(plan, files, options);
}

std::vector<FileResult> GradeFiles(const Plan& plan, const std::vector<std::string>& paths,
                                   const GradeOptions& options) {
    std::vector<FileResult> results;
    results.reserve(paths.size());
    for (const std::string& path : paths) {
        LoadedFile loaded = LoadForGrading(plan, path, options);
        if (loaded.result.load == "ok") {
            for (std::size_t j = 0; j < plan.cases.size(); ++j)
                GradeCase(plan, j, loaded.memory, options, loaded.result.cases[j],
                          loaded.result.seed);
        }
        FinishFile(loaded.result);
        results.push_back(std::move(loaded.result));
    }
    return results;
}

int GradeStatus(const std::vector<FileResult>& files) {
    const Totals t = Count(files);
    return t.errors > 0 ? 3 : t.failed > 0 || t.timeouts > 0 ? 1 : 0;
}

}  // namespace tavio::grade
