// What the page's front panel needs of the module beyond the Machine's own interface: the
// panel's layout table (the same rows the desktop panel is built from), its words (the live
// line, the boxes' texts), the strtol reading of typed numbers and the typed-character rule,
// and a Machine run the way the panel runs one (its read-back of edits, its resets and loads as
// history entries, its breakpoint address tested before every phase).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/listing.h"
#include "core/machine.h"
#include "core/phase_text.h"
#include "core/registers.h"
#include "files/archive.h"
#include "files/file.h"
#include "files/memory_map.h"
#include "panel/emulator_layout.h"
#include "panel/live_line.h"
#include "panel/number_text.h"
#include "panel/resource.h"

using emscripten::val;

namespace {

val Bytes(const std::string& text) {
    val bytes = val::global("Uint8Array").new_(text.size());
    bytes.call<void>("set", val(emscripten::typed_memory_view(text.size(), text.data())));
    return bytes;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

const char* KindName(tk::ControlKind kind) {
    switch (kind) {
        case tk::ControlKind::Frame: return "frame";
        case tk::ControlKind::Label: return "label";
        case tk::ControlKind::Edit: return "edit";
        case tk::ControlKind::CheckBox: return "check";
        case tk::ControlKind::Button: return "button";
        case tk::ControlKind::Light: return "light";
        case tk::ControlKind::Window: return "window";
    }
    return "label";
}

std::string Strings(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + Quoted(list[i]);
    return out + "]";
}

// The panel's control ids by the names the page's code uses for them.
constexpr std::pair<const char*, int> kControlIds[] = {
    {"programCell0", IDC_PROGRAM_CELL0},
    {"dataCell0", IDC_DATA_CELL0},
    {"PC", IDC_PC},
    {"ACC", IDC_ACC},
    {"IX", IDC_IX},
    {"MAR", IDC_MAR},
    {"IR", IDC_IR},
    {"CF", IDC_CF},
    {"VF", IDC_VF},
    {"NF", IDC_NF},
    {"ZF", IDC_ZF},
    {"SP", IDC_SP},
    {"SI", IDC_SI},
    {"SS", IDC_SS},
    {"reset", IDC_RESET},
    {"allReset", IDC_ALL_RESET},
    {"phase0", IDC_PHASE0},
    {"period", IDC_CLKFRQ},
    {"op", IDC_OP},
    {"open", IDC_OPEN},
    {"save", IDC_SAVE},
    {"hideDialogs", IDC_HIDE_DIALOGS},
    {"disassemble", IDC_DISASSEMBLE},
    {"breakEnable", IDC_BREAK_ENABLE},
    {"breakAddress", IDC_BREAK_ADDRESS},
    {"forceMapUpdate", IDC_FORCE_MAP_UPDATE},
    {"liveLine", IDC_LIVE_LINE},
};

// The panel's layout as JSON: the dialog's caption, fonts and size, then every control in
// layout order.
std::string PanelLayoutJson() {
    const tk::DialogTemplate& layout = tavio::EmulatorLayout();
    std::string out = "{\"caption\":" + Quoted(layout.caption) +
                      ",\"fontFamilies\":" + Strings(layout.fontFamilies) +
                      ",\"fixedFamilies\":" + Strings(layout.fixedFamilies) +
                      ",\"pointSize\":" + std::to_string(layout.pointSize) +
                      ",\"cx\":" + std::to_string(layout.cx) +
                      ",\"cy\":" + std::to_string(layout.cy) +
                      ",\"cellHint\":" + Quoted(tavio::kCellHint) + ",\"ids\":{";
    for (std::size_t i = 0; i < std::size(kControlIds); ++i)
        out += std::string(i ? "," : "") + Quoted(kControlIds[i].first) + ":" +
               std::to_string(kControlIds[i].second);
    out += "},\"registers\":[";
    for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i)
        out += std::string(i ? "," : "") + "[" + Quoted(std::string(tavio::kRegisters[i].name)) +
               "," + (tavio::kRegisters[i].flag ? "true" : "false") + "]";
    out += "],\"controls\":[";
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const tk::ControlDef& c = layout.controls[i];
        out += std::string(i ? "," : "") + "[" + Quoted(KindName(c.kind)) + "," +
               std::to_string(c.id) + "," + Quoted(c.caption) + "," + std::to_string(c.x) + "," +
               std::to_string(c.y) + "," + std::to_string(c.cx) + "," + std::to_string(c.cy) + "," +
               std::to_string(c.style) + "," + Quoted(c.name) + "," + Quoted(c.tip) + "," +
               std::to_string(c.buddy) + "]";
    }
    return out + "]}";
}

std::string Name(tavio::ChangeKind kind) {
    return Quoted(std::string(tavio::ChangeName(kind)));
}

std::string PanelTextsJson() {
    return std::string("{") + "\"caption\":" + Quoted(tavio::kMessageCaption) +
           ",\"malformed\":" + Quoted(tavio::kMalformedText) +
           ",\"loaded\":" + Quoted(tavio::kLoadedText) + ",\"saved\":" + Quoted(tavio::kSavedText) +
           ",\"disassembled\":" + Quoted(tavio::kDisassembledText) +
           ",\"nothingToUndo\":" + Quoted(tavio::NothingToUndoNote()) +
           ",\"undoneEdit\":" + Quoted(tavio::UndoneEditsNote()) + ",\"entries\":{\"reset\":" +
           Name(tavio::ChangeKind::Reset) + ",\"allReset\":" + Name(tavio::ChangeKind::AllReset) +
           ",\"open\":" + Name(tavio::ChangeKind::Open) + ",\"load\":" +
           Name(tavio::ChangeKind::Load) + ",\"readError\":" + Name(tavio::ChangeKind::ReadBack) +
           "}}";
}

// The panel's Machine: its own processor, history on from the start.
class PanelMachine {
  public:
    PanelMachine() : m_machine(m_cpu) { m_machine.SetHistory(true); }

    // The 512 bytes, a view into the module's memory: valid until the module's memory grows.
    val Memory() {
        return val(emscripten::typed_memory_view(CProcessor::kMemorySize, m_cpu.m_memory));
    }
    // The registers and flags in the order of the register table, then phase, halted and the
    // shift-out latch.
    val State() const {
        val s = val::global("Uint8Array").new_(tavio::kRegisters.size() + 3);
        std::size_t i = 0;
        for (const tavio::RegisterInfo& r : tavio::kRegisters)
            s.set(i++, m_cpu.*r.field);
        s.set(i++, m_cpu.m_phase);
        s.set(i++, m_cpu.m_halted ? 1 : 0);
        s.set(i, m_cpu.m_shiftOut);
        return s;
    }
    // A saved state put back as the start of a fresh history (the page reopened).
    void Restore(val state, val memory) {
        std::size_t i = 0;
        for (const tavio::RegisterInfo& r : tavio::kRegisters)
            m_cpu.*r.field = state[i++].as<std::uint8_t>();
        m_cpu.m_phase = static_cast<std::uint8_t>(state[i++].as<unsigned>() % 5);
        m_cpu.m_halted = state[i++].as<int>() ? 1 : 0;
        m_cpu.m_shiftOut = state[i].as<std::uint8_t>();
        for (int a = 0; a < CProcessor::kMemorySize; ++a)
            m_cpu.m_memory[a] = memory[a].as<std::uint8_t>();
        m_machine.SetHistory(false);
        m_machine.SetHistory(true);
    }

    void Step(int whole) { m_machine.Step(whole); }
    // Up to n phases in the batch runner.
    double RunPhases(double n) {
        return static_cast<double>(m_machine.RunPhases(static_cast<std::uint64_t>(n)));
    }
    // Up to n phases, one at a time, stopping before a phase that starts with PC == address
    // (the panel's breakpoint, tested before every phase) or once halted.
    double RunUntil(double n, int address) {
        const auto count = static_cast<std::uint64_t>(n);
        std::uint64_t ran = 0;
        while (ran < count && m_cpu.m_PC != address && !m_cpu.m_halted) {
            m_machine.Step(0);
            ++ran;
        }
        return static_cast<double>(ran);
    }

    // The panel's read-back: bytes [index, value, index, value...] and registers [table index,
    // value...] (a register's value as strtol read it; a flag's 0 or 1), one "edit" entry.
    void Edit(val bytes, val registers) {
        const auto b = emscripten::vecFromJSArray<int>(bytes);
        const auto r = emscripten::vecFromJSArray<int>(registers);
        if (b.empty() && r.empty()) return;
        m_machine.Change(tavio::ChangeKind::Edit, [&](CProcessor& p) {
            for (std::size_t i = 0; i + 1 < b.size(); i += 2)
                p.m_memory[b[i] & 0x1FF] = static_cast<std::uint8_t>(b[i + 1]);
            for (std::size_t i = 0; i + 1 < r.size(); i += 2)
                p.SetRegister(
                    tavio::kRegisters[static_cast<std::size_t>(r[i]) % tavio::kRegisters.size()]
                        .selector,
                    r[i + 1]);
        });
    }
    // Reset (all 0) or All Reset (all 1), or an Open's reset: one entry named `what`.
    void Reset(int all, const std::string& what) {
        const tavio::ChangeKind kind = what == "Open" ? tavio::ChangeKind::Open
                                       : all          ? tavio::ChangeKind::AllReset
                                                      : tavio::ChangeKind::Reset;
        m_machine.Change(kind, [all](CProcessor& p) { p.Reset(all); }, true);
    }
    // An Open's bytes, after its reset: the memory map reader over `file` (the file's bytes),
    // one "load" entry. {status: 0 complete, 1 malformed, 2 read error; line; note: the live
    // line's "3 行目で中断: ..."}.
    val Load(const std::string& file) {
        tavio::LoadResult result;
        m_machine.Change(
            tavio::ChangeKind::Load,
            [&](CProcessor& p) {
                std::istringstream in(file);
                CArchive archive(in);
                result = tavio::LoadMemoryMap(archive, p.m_memory);
            },
            true);
        val out = val::object();
        out.set("status", static_cast<int>(result.status));
        out.set("line", static_cast<double>(result.line));
        out.set("note", result.status == tavio::LoadStatus::Malformed ? tavio::MalformedNote(result)
                                                                      : std::string());
        return out;
    }

    double Phases() const { return static_cast<double>(m_machine.Phases()); }
    bool StepBackPhase() { return m_machine.StepBackPhase(); }
    bool StepBackInstruction() { return m_machine.StepBackInstruction(); }
    std::string LastUndone() const { return m_machine.LastUndone(); }

    // {registers: [bool by table index], written: [...], read: [...]} of the last step.
    val LastDiff() const {
        const tavio::StepDiff& d = m_machine.LastDiff();
        val registers = val::array();
        for (bool changed : d.registers)
            registers.call<void>("push", changed);
        val written = val::array(), read = val::array();
        for (auto i : d.written)
            written.call<void>("push", i);
        for (auto i : d.read)
            read.call<void>("push", i);
        val out = val::object();
        out.set("registers", registers);
        out.set("written", written);
        out.set("read", read);
        return out;
    }
    // {address, opcode, operand, bytes} of the instruction under way or about to start.
    val Current() const {
        const tavio::CurrentInstruction c = m_machine.Current();
        val out = val::object();
        out.set("address", c.address);
        out.set("opcode", c.opcode);
        out.set("operand", c.operand);
        out.set("bytes", tavio::Describe(c.opcode).bytes);
        return out;
    }
    // The live line's candidates, longest first.
    val LiveLine(bool running, const std::string& note, bool thenState) const {
        val out = val::array();
        for (const std::string& text : tavio::LiveLineTexts(m_machine, running, note, thenState))
            out.call<void>("push", text);
        return out;
    }
    std::string UndoneNote() const { return tavio::UndoneNote(tavio::UndoneName(m_machine)); }

    // What Save and 逆アセンブル write, byte for byte.
    val MemoryMap() const { return Bytes(tavio::FormatMemoryMap(m_cpu.m_memory)); }
    val Listing() const { return Bytes(m_cpu.Disassemble()); }

  private:
    CProcessor m_cpu;
    tavio::Machine m_machine;
};

// The warning for a file that failed: 0 opening, 1 reading; `reason` "EFBIG" (too large),
// "EIO" (the browser could not read it), "EACCES" (not allowed to) or "ENOENT" (gone).
std::string FileErrorMessage(int operation, const std::string& reason, const std::string& name) {
    CFileException error;
    error.m_operation = operation == 0 ? CFileException::openRead : CFileException::reading;
    error.m_lOsError = reason == "EFBIG"    ? EFBIG
                       : reason == "EACCES" ? EACCES
                       : reason == "ENOENT" ? ENOENT
                                            : EIO;
    error.m_strFileName = name;
    return error.GetErrorMessage();
}

int ParseLong(const std::string& text, int base) {
    return tavio::ParseLong(text, base);
}

// The typed text as a number box reads it: full-width digits and letters, the long vowel mark
// and the ideographic space to ASCII.
std::wstring NormalizeTyped(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out)
        if (c <= 0xFFFF)
            c = static_cast<wchar_t>(tavio::NormalizeTypedChar(static_cast<char16_t>(c)));
    return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(tavio_panel) {
    emscripten::function("panelLayoutJson", &PanelLayoutJson);
    emscripten::function("panelTextsJson", &PanelTextsJson);
    emscripten::function("parseLong", &ParseLong);
    emscripten::function("fileErrorMessage", &FileErrorMessage);
    emscripten::function("normalizeTyped", &NormalizeTyped);
    emscripten::function(
        "breakStopNote",
        +[](int at) { return tavio::BreakStopNote(static_cast<std::uint8_t>(at)); });
    emscripten::class_<PanelMachine>("PanelMachine")
        .constructor<>()
        .function("memory", &PanelMachine::Memory)
        .function("state", &PanelMachine::State)
        .function("restore", &PanelMachine::Restore)
        .function("step", &PanelMachine::Step)
        .function("runPhases", &PanelMachine::RunPhases)
        .function("runUntil", &PanelMachine::RunUntil)
        .function("phases", &PanelMachine::Phases)
        .function("edit", &PanelMachine::Edit)
        .function("reset", &PanelMachine::Reset)
        .function("load", &PanelMachine::Load)
        .function("stepBackPhase", &PanelMachine::StepBackPhase)
        .function("stepBackInstruction", &PanelMachine::StepBackInstruction)
        .function("lastUndone", &PanelMachine::LastUndone)
        .function("undoneNote", &PanelMachine::UndoneNote)
        .function("lastDiff", &PanelMachine::LastDiff)
        .function("current", &PanelMachine::Current)
        .function("liveLine", &PanelMachine::LiveLine)
        .function("memoryMap", &PanelMachine::MemoryMap)
        .function("listing", &PanelMachine::Listing);
}
