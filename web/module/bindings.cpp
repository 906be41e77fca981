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

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/message_text.h"
#include "core/assembler.h"
#include "core/listing.h"
#include "core/machine.h"
#include "core/phase_text.h"
#include "core/registers.h"
#include "files/archive.h"
#include "files/memory_map.h"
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

// One Machine of the page, with a processor of its own (never theProcessor, so that several
// machines can live side by side).
struct WebMachine {
    CProcessor cpu{};
    tavio::Machine machine{cpu};
    std::string phaseDone;  // what the last single phase did, with values
    WebMachine() { cpu.Reset(1); }
};

std::string LoadReportJson(const tavio::LoadResult& result, bool empty) {
    Json j;
    j.Object();
    const char* status = empty                                           ? "empty"
                         : result.status == tavio::LoadStatus::Malformed ? "malformed"
                         : result.status == tavio::LoadStatus::ReadError ? "unreadable"
                                                                         : "loaded";
    j.Key("status").String(status);
    j.Key("line").Number(result.status == tavio::LoadStatus::Complete ? 0 : result.line);
    j.Key("reason").String(result.reason);
    j.End();
    return j.Text();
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

// Memory bytes from the buffer into memory at `index`, as one change named by the `whatSize`
// bytes of the buffer that follow them. Bytes past index 1FF are dropped.
EMSCRIPTEN_KEEPALIVE void tavio_machine_write_memory(WebMachine* m, std::uint32_t index,
                                                     std::uint32_t count, std::uint32_t whatSize) {
    const std::string what(In(count + whatSize).substr(count));
    const std::vector<std::uint8_t> bytes(g_buffer.data(), g_buffer.data() + count);
    m->machine.Change(what, [&](CProcessor& cpu) {
        for (std::uint32_t i = 0; i < bytes.size() && index + i < CProcessor::kMemorySize; ++i)
            cpu.m_memory[index + i] = bytes[i];
    });
}

// Register or flag `index` of the table (a flag takes bit 0), 9 the phase, 10 the halted
// state, 11 the shift-out latch: one change, named by the buffer's `whatSize` bytes.
EMSCRIPTEN_KEEPALIVE void tavio_machine_write_register(WebMachine* m, std::uint32_t index,
                                                       std::uint32_t value,
                                                       std::uint32_t whatSize) {
    const std::string what(In(whatSize));
    m->machine.Change(what, [&](CProcessor& cpu) {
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
        clearMemory ? "All Reset" : "Reset", [&](CProcessor& cpu) { cpu.Reset(clearMemory); },
        true);
}

// Loads the map text in the buffer as the panel's 開く does: All Reset, then the bytes read (a
// malformed map keeps the lines before the one it stopped at). One change, "load".
EMSCRIPTEN_KEEPALIVE const char* tavio_machine_load_map(WebMachine* m, std::uint32_t size) {
    std::array<std::uint8_t, CProcessor::kMemorySize> memory{};
    const std::string_view bytes = In(size);
    const tavio::LoadResult result = ReadMap(bytes, memory.data());
    m->machine.Change(
        "load",
        [&](CProcessor& cpu) {
            cpu.Reset(1);
            std::memcpy(cpu.m_memory, memory.data(), memory.size());
        },
        true);
    return Out(LoadReportJson(result, bytes.empty() || bytes == "\xEF\xBB\xBF"));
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

// RunPhases with the breakpoints of the buffer's 256 bytes (nonzero: a breakpoint at that
// program-area address) when `breaks`, else none.
EMSCRIPTEN_KEEPALIVE double tavio_machine_run_phases(WebMachine* m, double n, int breaks) {
    m->phaseDone.clear();
    const auto count = static_cast<std::uint64_t>(n);
    if (!breaks) return static_cast<double>(m->machine.RunPhases(count));
    CProcessor::BreakpointSet set;
    for (std::size_t i = 0; i < set.size() && i < g_buffer.size(); ++i)
        if (g_buffer[i] != 0) set.set(i);
    return static_cast<double>(m->machine.RunPhases(count, &set));
}

EMSCRIPTEN_KEEPALIVE double tavio_machine_run_instructions(WebMachine* m, double n) {
    m->phaseDone.clear();
    return static_cast<double>(m->machine.RunInstructions(static_cast<std::uint64_t>(n)));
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
        j.Key("code").String(tavio::web::DiagnosticCodeName(d.code));
        j.Key("severity").String(SeverityName(d.code));
        j.Key("arguments").Array();
        for (const std::string& a : d.arguments)
            j.String(a);
        j.End();
        j.Key("en").String(tavio::DiagnosticText(d));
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

// Loads the last assembly's image as the source window does: All Reset, then the image. One
// change, "load".
EMSCRIPTEN_KEEPALIVE void tavio_machine_load_assembly(WebMachine* m) {
    m->machine.Change(
        "load",
        [&](CProcessor& cpu) {
            cpu.Reset(1);
            std::memcpy(cpu.m_memory, g_assembly.image.data(), g_assembly.image.size());
        },
        true);
}

}  // extern "C"
