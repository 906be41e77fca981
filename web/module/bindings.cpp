// The C interface of the WebAssembly module: what web/module/tavio.ts wraps into typed classes.
//
// A small C interface rather than Embind: the typed interface is the TypeScript wrapper, so its
// declarations are the compiler's own (no hand-kept copy that could drift from the module), the
// module stays small, and nothing the page holds is a C++ object that must be deleted by hand
// except the Machine. Bulk data crosses as bytes in the module's memory (memory, images,
// origins), structured results as one JSON text, written here.
//
// Text in: the caller writes UTF-8 into a buffer from tavio_buffer() and passes its length.
// Text out: a function returns a pointer to the bytes and tavio_text_size() gives their length;
// both stay valid until the next call into the module.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembler.h"
#include "core/catalogue.h"
#include "core/listing.h"
#include "core/machine.h"
#include "core/phase_text.h"
#include "core/registers.h"
#include "core/text.h"
#include "files/archive.h"
#include "files/memory_map.h"
#include "grade/grade.h"
#include "web/module/bridge.h"
#include "web/module/json.h"

namespace {

using tavio::web::Json;

std::vector<std::uint8_t> g_buffer;  // text and bytes in
std::string g_text;                  // text out

const char* Out(std::string text) {
    g_text = std::move(text);
    return g_text.data();
}

std::string_view In(std::uint32_t size) {
    return {reinterpret_cast<const char*>(g_buffer.data()), size};
}

using tavio::web::WebMachine;

std::string LoadReportJson(const tavio::LoadResult& result, bool empty) {
    Json j;
    j.Object();
    const char* status = empty                                           ? "empty"
                         : result.status == tavio::LoadStatus::Malformed ? "malformed"
                         : result.status == tavio::LoadStatus::ReadError ? "unreadable"
                                                                         : "loaded";
    const bool stopped = result.status != tavio::LoadStatus::Complete;
    j.Key("status").String(status);
    j.Key("line").Number(stopped ? result.line : 0);
    j.Key("code").String(tavio::TextsOf(result.code).name);
    j.Key("arguments").Array();
    for (const std::string& a : result.arguments)
        j.String(a);
    j.End();
    j.Key("en").String(stopped ? tavio::ReasonText(result, tavio::Language::English) : "");
    j.Key("ja").String(stopped ? tavio::ReasonText(result, tavio::Language::Japanese) : "");
    j.Key("lineText").String(result.lineText);
    j.Key("lineCut").Bool(result.lineCut);
    j.End();
    return j.Text();
}

// Ordinal `kind` of ChangeKind, as the module's caller names it; Edit for one out of range.
tavio::ChangeKind KindOf(std::uint32_t kind) {
    return kind < tavio::kChangeNames.size() ? static_cast<tavio::ChangeKind>(kind)
                                             : tavio::ChangeKind::Edit;
}

// The registers, flags, phase, latch and halted state as the module gives them: "registers"
// in table order, then the rest.
void RegistersJson(Json& j, const tavio::MachineRegisters& r) {
    j.Object();
    j.Key("registers").Array();
    for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i)
        j.Number(r.Register(i));
    j.End();
    j.Key("phase").Number(r.phase);
    j.Key("halted").Bool(r.halted != 0);
    j.Key("shiftOut").Number(r.shiftOut);
    j.End();
}

void ByteJson(Json& j, const tavio::ByteChange& b) {
    j.Object();
    j.Key("index").Number(b.index);
    j.Key("before").Number(b.before);
    j.Key("after").Number(b.after);
    j.End();
}

void EntryJson(Json& j, const tavio::Entry& e) {
    static constexpr const char* kKinds[] = {"phase", "batch", "change", "takeBack"};
    j.Object();
    j.Key("kind").String(kKinds[static_cast<std::size_t>(e.kind)]);
    j.Key("change").String(tavio::ChangeName(e.change));
    j.Key("undidChange").Bool(e.undidChange);
    j.Key("before");
    RegistersJson(j, e.before);
    j.Key("after");
    RegistersJson(j, e.after);
    j.Key("instruction").Object();
    j.Key("address").Number(e.instruction.address);
    j.Key("opcode").Number(e.instruction.opcode);
    j.Key("operand").Number(e.instruction.operand);
    j.End();
    j.Key("read");
    if (e.read.index == tavio::ByteChange::kNone)
        j.Null();
    else
        ByteJson(j, e.read);
    j.Key("written");
    if (e.written.index == tavio::ByteChange::kNone)
        j.Null();
    else
        ByteJson(j, e.written);
    j.Key("count").Number(e.count);
    j.Key("phases").Number(e.phases);
    j.Key("bytes").Array();
    for (const tavio::ByteChange& b : e.bytes)
        ByteJson(j, b);
    j.End();
    j.End();
}

// The map text `bytes` read into `memory` (zeroed first), as the panel and tavio read a file.
tavio::LoadResult ReadMap(std::string_view bytes, std::uint8_t* memory) {
    std::memset(memory, 0, CProcessor::kMemorySize);
    std::istringstream in{std::string(bytes)};
    CArchive archive(in);
    archive.SkipByteOrderMark();
    return tavio::LoadMemoryMap(archive, memory);
}

const char* SeverityName(tavio::DiagnosticCode code) {
    return tavio::SeverityOf(code) == tavio::Severity::Error ? "error" : "warning";
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* tavio_buffer(std::uint32_t size) {
    g_buffer.assign(size, 0);
    return g_buffer.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t tavio_text_size() {
    return static_cast<std::uint32_t>(g_text.size());
}

// The register table: [{"name":"PC","flag":false}, ...] in the order of the state line.
EMSCRIPTEN_KEEPALIVE const char* tavio_registers() {
    Json j;
    j.Array();
    for (const tavio::RegisterInfo& r : tavio::kRegisters) {
        j.Object();
        j.Key("name").String(r.name);
        j.Key("flag").Bool(r.flag);
        j.End();
    }
    j.End();
    return Out(j.Text());
}

EMSCRIPTEN_KEEPALIVE WebMachine* tavio_machine_new() {
    return new WebMachine();
}

EMSCRIPTEN_KEEPALIVE void tavio_machine_free(WebMachine* m) {
    delete m;
}

// The 512 bytes of memory, to be copied out by the caller.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavio_machine_memory(WebMachine* m) {
    return m->cpu.m_memory;
}

// The registers and flags in table order, then phase, halted and the shift-out latch: 12 bytes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavio_machine_state(WebMachine* m) {
    static std::array<std::uint8_t, tavio::kRegisters.size() + 3> state;
    const tavio::MachineState s = tavio::MachineState::Of(m->cpu);
    for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i)
        state[i] = s.Register(i);
    state[tavio::kRegisters.size()] = s.phase;
    state[tavio::kRegisters.size() + 1] = s.halted != 0;
    state[tavio::kRegisters.size() + 2] = s.shiftOut;
    return state.data();
}

// Memory bytes from the buffer into memory at `index`, as one change of kind `kind` (the
// ordinal of ChangeKind). Bytes past index 1FF are dropped.
EMSCRIPTEN_KEEPALIVE void tavio_machine_write_memory(WebMachine* m, std::uint32_t index,
                                                     std::uint32_t count, std::uint32_t kind) {
    const std::vector<std::uint8_t> bytes(g_buffer.data(), g_buffer.data() + count);
    m->machine.Change(KindOf(kind), [&](CProcessor& cpu) {
        for (std::uint32_t i = 0; i < bytes.size() && index + i < CProcessor::kMemorySize; ++i)
            cpu.m_memory[index + i] = bytes[i];
    });
}

// Register or flag `index` of the table (a flag takes bit 0), 9 the phase, 10 the halted
// state, 11 the shift-out latch: one change of kind `kind`.
EMSCRIPTEN_KEEPALIVE void tavio_machine_write_register(WebMachine* m, std::uint32_t index,
                                                       std::uint32_t value, std::uint32_t kind) {
    m->machine.Change(KindOf(kind), [&](CProcessor& cpu) {
        const auto byte = static_cast<std::uint8_t>(value);
        if (index < tavio::kRegisters.size())
            cpu.SetRegister(tavio::kRegisters[index].selector, byte);
        else if (index == tavio::kRegisters.size())
            cpu.m_phase = byte;
        else if (index == tavio::kRegisters.size() + 1)
            cpu.m_halted = byte != 0;
        else if (index == tavio::kRegisters.size() + 2)
            cpu.m_shiftOut = byte;
    });
}

// Reset (registers, flags, phase) or, with clearMemory, All Reset (memory too): one change,
// which sets Phases() back to 0.
EMSCRIPTEN_KEEPALIVE void tavio_machine_reset(WebMachine* m, int clearMemory) {
    m->machine.Change(
        clearMemory ? tavio::ChangeKind::AllReset : tavio::ChangeKind::Reset,
        [&](CProcessor& cpu) { cpu.Reset(clearMemory); }, true);
}

// Bytes into memory as opening a file does in the panel: an Open (All Reset), then a Load of
// the bytes, two changes.
static void Open(WebMachine* m, const std::uint8_t* memory) {
    m->machine.Change(
        tavio::ChangeKind::Open, [](CProcessor& cpu) { cpu.Reset(1); }, true);
    m->machine.Change(
        tavio::ChangeKind::Load,
        [&](CProcessor& cpu) { std::memcpy(cpu.m_memory, memory, CProcessor::kMemorySize); }, true);
}

// Loads the map text in the buffer as the panel's 開く does (a malformed map keeps the lines
// before the one it stopped at).
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_load_map(WebMachine* m, std::uint32_t size) {
    std::array<std::uint8_t, CProcessor::kMemorySize> memory{};
    const std::string_view bytes = In(size);
    const tavio::LoadResult result = ReadMap(bytes, memory.data());
    Open(m, memory.data());
    return Out(LoadReportJson(result, bytes.empty() || bytes == "\xEF\xBB\xBF"));
}

// The change kinds' names, in the order of ChangeKind: ["Reset","All Reset",...].
EMSCRIPTEN_KEEPALIVE const char* tavio_change_names() {
    Json j;
    j.Array();
    for (const std::string_view name : tavio::kChangeNames)
        j.String(name);
    j.End();
    return Out(j.Text());
}

// The entries: the number of the next one, the oldest kept, entries [from, to) as a JSON
// array, and the last `last` phases of a batch entry.
EMSCRIPTEN_KEEPALIVE double tavio_machine_entry_end(WebMachine* m) {
    return static_cast<double>(m->machine.EntryEnd());
}

EMSCRIPTEN_KEEPALIVE double tavio_machine_entry_begin(WebMachine* m) {
    return static_cast<double>(m->machine.EntryBegin());
}

EMSCRIPTEN_KEEPALIVE const char* tavio_machine_entries(WebMachine* m, double from, double to) {
    const auto begin = std::max(static_cast<std::uint64_t>(from), m->machine.EntryBegin());
    const auto end = std::min(static_cast<std::uint64_t>(to), m->machine.EntryEnd());
    Json j;
    j.Array();
    for (std::uint64_t i = begin; i < end; ++i)
        EntryJson(j, m->machine.EntryAt(i));
    j.End();
    return Out(j.Text());
}

EMSCRIPTEN_KEEPALIVE const char* tavio_machine_batch_phases(WebMachine* m, double index,
                                                            double last) {
    Json j;
    j.Array();
    for (const tavio::Entry& e : m->machine.BatchPhases(static_cast<std::uint64_t>(index),
                                                        static_cast<std::uint64_t>(last)))
        EntryJson(j, e);
    j.End();
    return Out(j.Text());
}

EMSCRIPTEN_KEEPALIVE void tavio_machine_set_history(WebMachine* m, int on, double limit) {
    m->machine.SetHistory(on != 0);
    if (limit >= 2) m->machine.SetHistoryLimit(static_cast<std::size_t>(limit));
}

EMSCRIPTEN_KEEPALIVE int tavio_machine_history(WebMachine* m) {
    return m->machine.History();
}

// Step(0) or Step(1). For one phase, what it did is kept for tavio_machine_phase_done.
EMSCRIPTEN_KEEPALIVE void tavio_machine_step(WebMachine* m, int wholeInstruction) {
    if (wholeInstruction) {
        m->phaseDone.clear();
        m->machine.Step(1);
        return;
    }
    const tavio::MachineState before = tavio::MachineState::Of(m->cpu);
    m->machine.Step(0);
    const tavio::MachineState after = tavio::MachineState::Of(m->cpu);
    m->phaseDone = before == after ? std::string() : tavio::PhaseDoneText(before, after);
}

// The breakpoints of the buffer's 256 bytes (nonzero: a breakpoint at that program-area
// address).
static CProcessor::BreakpointSet BufferBreakpoints() {
    CProcessor::BreakpointSet set;
    for (std::size_t i = 0; i < set.size() && i < g_buffer.size(); ++i)
        if (g_buffer[i] != 0) set.set(i);
    return set;
}

// RunPhases with the buffer's breakpoints when `breaks`, else none.
EMSCRIPTEN_KEEPALIVE double tavio_machine_run_phases(WebMachine* m, double n, int breaks) {
    m->phaseDone.clear();
    const auto count = static_cast<std::uint64_t>(n);
    if (!breaks) return static_cast<double>(m->machine.RunPhases(count));
    const CProcessor::BreakpointSet set = BufferBreakpoints();
    return static_cast<double>(m->machine.RunPhases(count, &set));
}

// RunInstructions with the buffer's breakpoints when `breaks`, else none.
EMSCRIPTEN_KEEPALIVE double tavio_machine_run_instructions(WebMachine* m, double n, int breaks) {
    m->phaseDone.clear();
    const auto count = static_cast<std::uint64_t>(n);
    if (!breaks) return static_cast<double>(m->machine.RunInstructions(count));
    const CProcessor::BreakpointSet set = BufferBreakpoints();
    return static_cast<double>(m->machine.RunInstructions(count, &set));
}

EMSCRIPTEN_KEEPALIVE int tavio_machine_step_back(WebMachine* m, int wholeInstruction) {
    m->phaseDone.clear();
    return wholeInstruction ? m->machine.StepBackInstruction() : m->machine.StepBackPhase();
}

EMSCRIPTEN_KEEPALIVE const char* tavio_machine_last_undone(WebMachine* m) {
    return Out(m->machine.LastUndone());
}

EMSCRIPTEN_KEEPALIVE double tavio_machine_phases(WebMachine* m) {
    return static_cast<double>(m->machine.Phases());
}

// The current instruction: address, opcode, operand.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavio_machine_current(WebMachine* m) {
    static std::array<std::uint8_t, 3> current;
    const tavio::CurrentInstruction c = m->machine.Current();
    current = {c.address, c.opcode, c.operand};
    return current.data();
}

// The last diff: {"registers":[...],"phase":b,"halted":b,"shiftOut":b,"written":[...],
// "read":[...]}, registers by table index.
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_last_diff(WebMachine* m) {
    const tavio::StepDiff& d = m->machine.LastDiff();
    Json j;
    j.Object();
    j.Key("registers").Array();
    for (const bool changed : d.registers)
        j.Bool(changed);
    j.End();
    j.Key("phase").Bool(d.phase);
    j.Key("halted").Bool(d.halted);
    j.Key("shiftOut").Bool(d.shiftOut);
    j.Key("written").Array();
    for (const std::uint16_t i : d.written)
        j.Number(i);
    j.End();
    j.Key("read").Array();
    for (const std::uint16_t i : d.read)
        j.Number(i);
    j.End();
    j.End();
    return Out(j.Text());
}

// What the next phase does, in words; empty above phase 4.
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_next_phase_text(WebMachine* m) {
    return Out(tavio::NextPhaseText(m->cpu));
}

// What the last single phase did, with values; empty after anything else.
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_phase_done_text(WebMachine* m) {
    return Out(m->phaseDone);
}

// The disassembly listing of memory, as the panel's 逆アセンブル saves it.
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_listing(WebMachine* m) {
    return Out(tavio::DisassembleMemory(m->cpu.m_memory));
}

// The 512-line map (CR LF), as the panel's 保存 writes it.
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_map_text(WebMachine* m) {
    return Out(tavio::FormatMemoryMap(m->cpu.m_memory));
}

// The listing and the map of a memory in the buffer (512 bytes).
EMSCRIPTEN_KEEPALIVE const char* tavio_listing(int map) {
    std::array<std::uint8_t, CProcessor::kMemorySize> memory{};
    std::memcpy(memory.data(), g_buffer.data(), std::min(memory.size(), g_buffer.size()));
    return Out(map ? tavio::FormatMemoryMap(memory.data())
                   : std::string(tavio::DisassembleMemory(memory.data())));
}

// The map text in the buffer read into 512 bytes, without a machine: the JSON report is the
// text out, the bytes are at tavio_map_memory() until the next read.
static std::array<std::uint8_t, CProcessor::kMemorySize> g_mapMemory;

EMSCRIPTEN_KEEPALIVE const char* tavio_read_map(std::uint32_t size) {
    const std::string_view bytes = In(size);
    const tavio::LoadResult result = ReadMap(bytes, g_mapMemory.data());
    return Out(LoadReportJson(result, bytes.empty() || bytes == "\xEF\xBB\xBF"));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavio_map_memory() {
    return g_mapMemory.data();
}

// One instruction in the listing's notation ("LD IX, 03").
EMSCRIPTEN_KEEPALIVE const char* tavio_instruction_text(std::uint32_t opcode,
                                                        std::uint32_t operand) {
    return Out(tavio::InstructionText(static_cast<std::uint8_t>(opcode),
                                      static_cast<std::uint8_t>(operand)));
}

// The instruction reference's words for a phase of an opcode.
EMSCRIPTEN_KEEPALIVE const char* tavio_phase_reference_text(std::uint32_t opcode,
                                                            std::uint32_t phase) {
    return Out(tavio::PhaseReferenceText(static_cast<std::uint8_t>(opcode), phase));
}

// Assembles the source in the buffer. The JSON of the symbols and diagnostics is the text out;
// the 512 image bytes and the 512 origins (line, column as two uint32 each) are at
// tavio_assembly_image() and tavio_assembly_origin() until the next assembly.
static tavio::Assembly g_assembly;

EMSCRIPTEN_KEEPALIVE const char* tavio_assemble(std::uint32_t size) {
    g_assembly = tavio::Assemble(In(size));
    Json j;
    j.Object();
    j.Key("errors").Number(g_assembly.ErrorCount());
    j.Key("symbols").Array();
    for (const tavio::Symbol& s : g_assembly.symbols) {
        j.Object();
        j.Key("name").String(s.name);
        j.Key("kind").String(s.kind == tavio::Symbol::Kind::Label ? "label" : "equ");
        j.Key("value").Number(s.value);
        j.Key("area").String(s.area == tavio::Area::Program ? "program"
                             : s.area == tavio::Area::Data  ? "data"
                                                            : "none");
        j.Key("index").Number(s.index);
        j.Key("valid").Bool(s.valid);
        j.Key("line").Number(s.line);
        j.Key("column").Number(s.column);
        j.End();
    }
    j.End();
    j.Key("diagnostics").Array();
    for (const tavio::Diagnostic& d : g_assembly.diagnostics) {
        j.Object();
        j.Key("line").Number(d.line);
        j.Key("column").Number(d.column);
        j.Key("length").Number(d.length);
        j.Key("code").String(tavio::TextsOf(d.code).name);
        j.Key("severity").String(SeverityName(d.code));
        j.Key("arguments").Array();
        for (const std::string& a : d.arguments)
            j.String(a);
        j.End();
        j.Key("en").String(tavio::Render(d.code, d.arguments, tavio::Language::English));
        j.Key("ja").String(tavio::Render(d.code, d.arguments, tavio::Language::Japanese));
        j.End();
    }
    j.End();
    j.End();
    return Out(j.Text());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tavio_assembly_image() {
    return g_assembly.image.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint32_t* tavio_assembly_origin() {
    static std::array<std::uint32_t, 1024> origin;
    for (std::size_t i = 0; i < g_assembly.origin.size(); ++i) {
        origin[2 * i] = g_assembly.origin[i].line;
        origin[2 * i + 1] = g_assembly.origin[i].column;
    }
    return origin.data();
}

// Loads the last assembly's image as the source window does: an Open, then a Load.
EMSCRIPTEN_KEEPALIVE void tavio_machine_load_assembly(WebMachine* m) {
    Open(m, g_assembly.image.data());
}

// ---------------------------------------------------------------------------------------------
// The grader: a PLAN and files in, per-case results with their reasons and the report in every
// format out, and one case run on a Machine. The PLAN and the files are written into the
// module's own in-memory file system and read from there exactly as `tavio test` reads files,
// the PLAN in /grade-plan, the files in /grade (both emptied first, and the working folder
// while the files are read); nothing of a page's or node's real files is touched.

}  // extern "C"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlanFolder = "/grade-plan";
constexpr const char* kFileFolder = "/grade";

// The buffer as pieces: a count, that many sizes (uint32), then the pieces' bytes.
std::vector<std::string_view> Pieces() {
    std::vector<std::string_view> pieces;
    if (g_buffer.size() < 4) return pieces;
    std::uint32_t count;
    std::memcpy(&count, g_buffer.data(), 4);
    std::size_t at = 4 + std::size_t{count} * 4;
    if (at > g_buffer.size()) return pieces;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size;
        std::memcpy(&size, g_buffer.data() + 4 + std::size_t{i} * 4, 4);
        if (size > g_buffer.size() - at) return {};
        pieces.emplace_back(reinterpret_cast<const char*>(g_buffer.data()) + at, size);
        at += size;
    }
    return pieces;
}

// A name that stays inside the folder it is written to: relative, no "..", not "-" (standard
// input to the grader), no NUL.
bool IsInsideName(std::string_view name) {
    if (name.empty() || name == "-" || name.front() == '/' || name.find('\0') != name.npos)
        return false;
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        if (name.substr(at, end - at) == "..") return false;
        at = end + 1;
    }
    return true;
}

// A folder emptied, made the working folder, with `files` written into it (name, bytes).
bool Fill(const char* folder, const std::vector<std::pair<std::string, std::string_view>>& files) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    if (::chdir(folder) != 0) return false;
    for (const auto& [name, bytes] : files) {
        const fs::path path(name);
        if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return true;
}

// The PLAN of pieces[0] (name) and pieces[1] (bytes), parsed; the message when it is not one.
std::string ReadPlanOf(const std::vector<std::string_view>& pieces, tavio::grade::Plan& plan) {
    if (pieces.size() < 2) return "tavio: no PLAN";
    const std::string name(pieces[0]);
    if (!IsInsideName(name)) return "tavio: " + tavio::EscapeText(name) + ": not a PLAN's name";
    if (!Fill(kPlanFolder, {{name, pieces[1]}})) return "tavio: the PLAN could not be stored";
    return tavio::grade::ReadPlan(name, false, plan);
}

tavio::grade::GradeOptions OptionsOf(double maxPhases, double timeout, int strict) {
    tavio::grade::GradeOptions options;
    options.hasMaxPhases = maxPhases >= 0;
    options.maxPhases = options.hasMaxPhases ? static_cast<std::uint64_t>(maxPhases) : 0;
    options.timeout = timeout > 0 ? timeout : 0;
    options.strict = strict != 0;
    return options;
}

void CaseJson(Json& j, const tavio::grade::CaseResult& c) {
    j.Object();
    j.Key("name").String(c.name);
    j.Key("weight").Number(c.weight);
    j.Key("status").String(tavio::grade::CaseStatusName(c.status));
    j.Key("phases").Number(c.phases);
    j.Key("halted").Bool(c.halted);
    j.Key("reason").String(c.reason);
    j.Key("hints").Array();
    for (const std::string& hint : c.hints)
        j.String(hint);
    j.End();
    j.Key("visibility").String(tavio::grade::VisibilityName(c.visibility));
    j.Key("failures").Array();
    for (const tavio::grade::Failure& f : c.failures) {
        j.Object();
        j.Key("line").Number(f.line);
        j.Key("expectation").String(f.expectation);
        j.Key("got").String(f.got);
        j.Key("reason").String(f.reason);
        j.End();
    }
    j.End();
    j.Key("written").Array();
    for (const std::uint16_t i : c.written)
        j.Number(i);
    j.End();
    j.Key("unexpected").Array();
    for (const std::uint16_t i : c.unexpected)
        j.Number(i);
    j.End();
    j.End();
}

void FileJson(Json& j, const tavio::grade::FileResult& f) {
    j.Object();
    j.Key("name").String(f.path);
    j.Key("load").String(f.load);
    j.Key("loadMessage").String(f.loadMessage);
    j.Key("phases").Number(f.phases);
    j.Key("passed").Number(f.passed);
    j.Key("weightPassed").Number(f.weightPassed);
    j.Key("weightTotal").Number(f.weightTotal);
    j.Key("cases").Array();
    for (const tavio::grade::CaseResult& c : f.cases)
        CaseJson(j, c);
    j.End();
    j.Key("warnings").Array();
    for (const tavio::grade::CheckNote& n : f.warnings) {
        j.Object();
        j.Key("line").Number(n.line);
        j.Key("error").Bool(n.error);
        j.Key("message").String(n.message);
        j.End();
    }
    j.End();
    j.End();
}

// The exit status `tavio test` gives these results.
int StatusOf(const std::vector<tavio::grade::FileResult>& files) {
    bool failed = false;
    for (const tavio::grade::FileResult& f : files) {
        if (f.load != "ok") return 3;
        for (const tavio::grade::CaseResult& c : f.cases)
            failed = failed || c.status != tavio::grade::CaseStatus::Pass;
    }
    return failed ? 1 : 0;
}

}  // namespace

extern "C" {

// Grades: the pieces are the PLAN's name and bytes, then each file's name and bytes. The JSON
// out: {"error":"" or the PLAN's message,"status":N,"files":[...],"reports":{"text":...,...}}.
EMSCRIPTEN_KEEPALIVE const char* tavio_grade(double maxPhases, double timeout, int strict) {
    const std::vector<std::string_view> pieces = Pieces();
    tavio::grade::Plan plan;
    std::string error = ReadPlanOf(pieces, plan);
    std::vector<std::pair<std::string, std::string_view>> files;
    for (std::size_t i = 2; i + 1 < pieces.size(); i += 2)
        files.emplace_back(std::string(pieces[i]), pieces[i + 1]);
    for (const auto& file : files) {
        if (error.empty() && !IsInsideName(file.first))
            error = "tavio: " + tavio::EscapeText(file.first) + ": not a file name to grade";
    }
    Json j;
    j.Object();
    j.Key("error").String(error);
    if (!error.empty()) {
        j.Key("status").Number(2);
        j.End();
        return Out(j.Text());
    }
    const tavio::grade::GradeOptions options = OptionsOf(maxPhases, timeout, strict);
    std::vector<tavio::grade::FileResult> results;
    if (Fill(kFileFolder, files)) {
        for (const auto& file : files) {
            tavio::grade::LoadedFile loaded =
                tavio::grade::LoadForGrading(plan, file.first, options);
            if (loaded.result.load == "ok") {
                for (std::size_t c = 0; c < plan.cases.size(); ++c)
                    tavio::grade::GradeCase(plan, c, loaded.memory, options,
                                            loaded.result.cases[c]);
            }
            tavio::grade::FinishFile(loaded.result);
            results.push_back(std::move(loaded.result));
        }
    }
    j.Key("status").Number(static_cast<std::uint64_t>(StatusOf(results)));
    j.Key("files").Array();
    for (const tavio::grade::FileResult& f : results)
        FileJson(j, f);
    j.End();
    using F = tavio::grade::ReportFormat;
    j.Key("reports").Object();
    j.Key("text").String(tavio::grade::FormatReport(plan, results, F::Text));
    j.Key("csv").String(tavio::grade::FormatReport(plan, results, F::Csv));
    j.Key("json").String(tavio::grade::FormatReport(plan, results, F::Json));
    j.Key("junit").String(tavio::grade::FormatReport(plan, results, F::Junit));
    j.Key("tap").String(tavio::grade::FormatReport(plan, results, F::Tap));
    j.End();
    j.End();
    return Out(j.Text());
}

// ---------------------------------------------------------------------------------------------
// A PLAN or exercise file kept in the module, for a page that grades one program again and
// again (the exercise pane's 採点) and runs a chosen case on its Machine. The PLAN is read as
// tavio_grade reads it (the reference, if it names one, is read then and kept in memory).

struct WebPlan {
    tavio::grade::Plan plan;
};

EMSCRIPTEN_KEEPALIVE WebPlan* tavio_plan_new() {
    return new WebPlan();
}

EMSCRIPTEN_KEEPALIVE void tavio_plan_free(WebPlan* p) {
    delete p;
}

// Reads the pieces (the PLAN's name and bytes, then the files beside it: name and bytes, e.g.
// its reference) into p. The JSON out: {"error":"" or the message,"exercise":b,"title",
// "task","starter","hiddenCases":N,"cases":[{"name","weight","visibility","line","random",
// "same"}]}.
EMSCRIPTEN_KEEPALIVE const char* tavio_plan_read(WebPlan* p) {
    const std::vector<std::string_view> pieces = Pieces();
    std::string error;
    std::vector<std::pair<std::string, std::string_view>> files;
    if (pieces.size() >= 2) {
        files.emplace_back(std::string(pieces[0]), pieces[1]);
        for (std::size_t i = 2; i + 1 < pieces.size(); i += 2)
            files.emplace_back(std::string(pieces[i]), pieces[i + 1]);
    }
    if (files.empty()) error = "tavio: no PLAN";
    for (const auto& file : files) {
        if (error.empty() && !IsInsideName(file.first))
            error = "tavio: " + tavio::EscapeText(file.first) + ": not a PLAN's name";
    }
    p->plan = tavio::grade::Plan{};
    if (error.empty() && !Fill(kPlanFolder, files)) error = "tavio: the PLAN could not be stored";
    if (error.empty()) error = tavio::grade::ReadPlan(files.front().first, false, p->plan);
    if (!error.empty()) p->plan = tavio::grade::Plan{};
    const tavio::grade::Plan& plan = p->plan;
    Json j;
    j.Object();
    j.Key("error").String(error);
    j.Key("exercise").Bool(plan.exercise);
    j.Key("title").String(plan.title);
    j.Key("task").String(plan.task);
    j.Key("starter").String(plan.starter);
    j.Key("hiddenCases").Number(plan.hiddenCases);
    j.Key("cases").Array();
    if (error.empty()) {
        for (const tavio::grade::PlanCase& c : plan.cases) {
            j.Object();
            j.Key("name").String(c.name);
            j.Key("weight").Number(c.weight);
            j.Key("visibility").String(tavio::grade::VisibilityName(c.visibility));
            j.Key("line").Number(c.line);
            j.Key("random").Bool(c.random);
            j.Key("same").Bool(c.same);
            j.End();
        }
    }
    j.End();
    j.End();
    return Out(j.Text());
}

namespace {

tavio::grade::Memory BufferMemory() {
    tavio::grade::Memory memory{};
    std::memcpy(memory.data(), g_buffer.data(), std::min(memory.size(), g_buffer.size()));
    return memory;
}

}  // namespace

// Every case of p on the 512 bytes of memory in the buffer, each on a processor of its own
// (the exercise pane's 採点): a JSON array of the cases' results, in the PLAN's order.
EMSCRIPTEN_KEEPALIVE const char* tavio_plan_grade_memory(WebPlan* p, double seed, double maxPhases,
                                                         double timeout) {
    const tavio::grade::Memory memory = BufferMemory();
    const tavio::grade::GradeOptions options = OptionsOf(maxPhases, timeout, 0);
    tavio::grade::FileResult file;
    tavio::grade::NameCases(p->plan, file);
    Json j;
    j.Array();
    for (std::size_t i = 0; i < p->plan.cases.size(); ++i) {
        tavio::grade::GradeCase(p->plan, i, memory, options, file.cases[i],
                                static_cast<std::uint64_t>(seed));
        CaseJson(j, file.cases[i]);
    }
    j.End();
    return Out(j.Text());
}

// Case `index` of p on machine m from the 512 bytes of memory in the buffer, through the
// Machine (its load one change, then the case's runs), so that with the history on a page
// steps back through it: the case's result as JSON, "null" for no such case.
EMSCRIPTEN_KEEPALIVE const char* tavio_plan_run_case(WebPlan* p, WebMachine* m, double index,
                                                     double seed, double maxPhases,
                                                     double timeout) {
    if (!(index >= 0) || index >= static_cast<double>(p->plan.cases.size())) return Out("null");
    const auto i = static_cast<std::size_t>(index);
    const tavio::grade::Memory memory = BufferMemory();
    tavio::grade::CaseResult result;
    result.name = p->plan.cases[i].name;
    result.weight = p->plan.cases[i].weight;
    m->phaseDone.clear();
    tavio::grade::RunCase(m->machine, p->plan, i, memory, OptionsOf(maxPhases, timeout, 0), result,
                          static_cast<std::uint64_t>(seed));
    Json j;
    CaseJson(j, result);
    return Out(j.Text());
}

// The catalogue: every code of the assembler, of the map reader and every phrase, in the
// order of their enumerations: {"diagnostic":[{"name","en","ja"},...],"map":[...],"phrase":[...]}.
EMSCRIPTEN_KEEPALIVE const char* tavio_catalogue() {
    const std::vector<const tavio::MessageTexts*>& all = tavio::AllTexts();
    const auto at = [&](const tavio::MessageTexts& t) {
        return static_cast<std::size_t>(std::find(all.begin(), all.end(), &t) - all.begin());
    };
    const std::size_t maps = at(tavio::TextsOf(tavio::MapCode::None));
    const std::size_t phrases = at(tavio::TextsOf(tavio::Phrase::Error));
    Json j;
    j.Object();
    const auto part = [&](const char* name, std::size_t from, std::size_t to) {
        j.Key(name).Array();
        for (std::size_t i = from; i < to; ++i) {
            j.Object();
            j.Key("name").String(all[i]->name);
            j.Key("en").String(all[i]->english);
            j.Key("ja").String(all[i]->japanese);
            j.End();
        }
        j.End();
    };
    part("diagnostic", 0, maps);
    part("map", maps, phrases);
    part("phrase", phrases, all.size());
    j.End();
    return Out(j.Text());
}

// Code `code` of part `part` (0 diagnostic, 1 map, 2 phrase) rendered in `language` (0
// English, 1 Japanese) over the arguments in the buffer, each ended by a NUL.
EMSCRIPTEN_KEEPALIVE const char* tavio_render(std::uint32_t part, std::uint32_t code,
                                              std::uint32_t language, std::uint32_t size) {
    std::vector<std::string> arguments;
    const std::string_view all = In(size);
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        arguments.emplace_back(all.substr(at, end - at));
        at = end + 1;
    }
    const auto l = language == 1 ? tavio::Language::Japanese : tavio::Language::English;
    const std::vector<const tavio::MessageTexts*>& texts = tavio::AllTexts();
    const auto index = [&](const tavio::MessageTexts& t) {
        return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), &t) - texts.begin());
    };
    const std::size_t starts[] = {0, index(tavio::TextsOf(tavio::MapCode::None)),
                                  index(tavio::TextsOf(tavio::Phrase::Error)), texts.size()};
    if (part > 2 || starts[part] + code >= starts[part + 1]) return Out("");
    return Out(tavio::RenderPattern(texts[starts[part] + code]->In(l), arguments));
}

}  // extern "C"

namespace tavio::web {

std::string_view Input(std::uint32_t size) {
    return In(size);
}

const char* Output(std::string text) {
    return Out(std::move(text));
}

}  // namespace tavio::web
