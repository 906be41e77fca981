// tavio::Machine: the one way a front end (the panel, the source window, `tavio`) runs the
// processor and changes its state. It steps, runs in batches, keeps a bounded history so that
// a step can be taken back, answers what a step changed and which instruction is current, and
// publishes what it did as a list of entries that views read by index.
//
// Every change of state from outside (a read-back of the panel, Reset, All Reset, a load, a
// script's `set` or `poke`) goes through Change(), so that it is an entry of the history like a
// step. Fields may still be read straight from Processor(); a write that bypasses Change() is
// not an entry, and the next step back takes it back first (as ChangeKind::Unrecorded).
//
// The history is a ring of checkpoints, each the whole state, and the number of phases run
// after it. A checkpoint is taken every kCheckpointInterval phases, at every Change, and at the
// entry and exit of a batch run; any state in between is found again by re-executing the phases
// from the checkpoint before it with Step(0), which is exact because a phase depends on nothing
// but the state. Stepping back inside a long batch re-executes it once from its entry and
// leaves checkpoints over the last stretch of it, so that further steps back are quick.
//
// The entries (with the history on): every phase that Step ran, every batch (RunPhases,
// RunInstructions) as one entry with its count and end state, every Change with its kind, and
// every step back with what it took back, numbered from 0 in the order they happened. A view
// keeps the number of the next entry it has not read and reads the ones since (EntryAt);
// there is no callback. The entries are kept in stretches, each with the state it starts from,
// so that the phases of a stretch of steps and the last phases of a batch are re-executed when
// read, not copied as they run; the oldest stretches go as the history's limit is reached.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/processor.h"
#include "core/registers.h"

namespace tavio {

// The whole state of a processor, as a value.
struct MachineState {
    std::uint8_t IR = 0, MAR = 0, PC = 0, IX = 0, ACC = 0;
    std::uint8_t ZF = 0, NF = 0, VF = 0, CF = 0;
    std::uint8_t shiftOut = 0;
    std::int32_t halted = 0;
    std::uint8_t phase = 0;
    std::array<std::uint8_t, CProcessor::kMemorySize> memory{};

    static MachineState Of(const CProcessor& cpu);
    void ApplyTo(CProcessor& cpu) const;
    // The register or flag of kRegisters[index].
    std::uint8_t Register(std::size_t index) const;
    friend bool operator==(const MachineState&, const MachineState&) = default;
};

// What one step (or one change from outside) did, for highlighting.
struct StepDiff {
    // By index into kRegisters: the register or flag now holds another value.
    std::array<bool, kRegisters.size()> registers{};
    bool phase = false;   // m_phase changed
    bool halted = false;  // m_halted changed
    bool shiftOut = false;
    // Memory indices, ascending. For Step: the bytes its phases stored to (ST's P4), whether or
    // not the byte held that value already. For everything else: the bytes whose value changed.
    std::vector<std::uint16_t> written;
    // Memory indices that Step's phases read, in order: P1 reads the program-area byte at MAR;
    // P3 of a branch and of groups 6 to 0xF reads the program-area byte at MAR (the operand);
    // P4 of groups 6 and 8 to 0xF reads the byte at MAR of the area that bit 0 of IR chooses
    // (0x100 + MAR for the data area). P0 and P2 read no memory. Empty for everything but Step.
    std::vector<std::uint16_t> read;
};

// The instruction a front end shows as current.
struct CurrentInstruction {
    std::uint8_t address = 0;  // program-area address of its opcode
    std::uint8_t opcode = 0;   // memory[address] at phases 0 and 1, m_IR from phase 2 on
    std::uint8_t operand = 0;  // memory[address + 1] (wrapping within the program area)
};

// The instruction `cpu` is in: the one at PC at phase 0, else the one whose P0 was at
// `address` (Machine::Current() keeps that address for its processor).
CurrentInstruction CurrentInstructionOf(const CProcessor& cpu, std::uint8_t address);

// The registers, flags, phase, latch and halted state: a state without its memory.
struct MachineRegisters {
    std::uint8_t IR = 0, MAR = 0, PC = 0, IX = 0, ACC = 0;
    std::uint8_t ZF = 0, NF = 0, VF = 0, CF = 0;
    std::uint8_t shiftOut = 0;
    std::uint8_t phase = 0;
    std::uint8_t halted = 0;  // 0 or 1

    static MachineRegisters Of(const CProcessor& cpu);
    static MachineRegisters Of(const MachineState& state);
    // Writes them into `state`, its memory left alone.
    void ApplyTo(MachineState& state) const;
    // The register or flag of kRegisters[index].
    std::uint8_t Register(std::size_t index) const;
    friend bool operator==(const MachineRegisters&, const MachineRegisters&) = default;
};

// What changed the state from outside the phases. The names are the history's own, for
// logs and messages; a front end words them for its reader.
enum class ChangeKind : std::uint8_t {
    Reset,       // registers, flags and phase to 0, memory kept
    AllReset,    // all of it to 0
    Open,        // the reset that opening a file begins with
    Load,        // bytes loaded into memory (a file, an assembled source)
    Edit,        // what was typed into the panel's cells and boxes, read back
    Set,         // a script's `set` of a register or flag
    Poke,        // a script's `poke` of memory bytes
    ReadBack,    // memory made what the panel's cells show, after a file's read error
    Unrecorded,  // a write that bypassed Change(), found when a step back took it back
};
inline constexpr std::array<std::string_view, 9> kChangeNames = {
    "Reset", "All Reset", "Open", "load", "edit", "set", "poke", "read-back", "unrecorded",
};
constexpr std::string_view ChangeName(ChangeKind kind) {
    return kChangeNames[static_cast<std::size_t>(kind)];
}

enum class EntryKind : std::uint8_t {
    Phase,     // one phase that Step ran
    Batch,     // a RunPhases or RunInstructions that ran at least one phase
    Change,    // a Change()
    TakeBack,  // a step back that took something back (each StepBack* call is one)
};

// A byte of memory an entry touched: its index (0x100 and up for the data area) and its value
// before and after. A byte a phase read has the same value in both.
struct ByteChange {
    static constexpr std::uint16_t kNone = 0xFFFF;
    std::uint16_t index = kNone;
    std::uint8_t before = 0, after = 0;
    friend bool operator==(const ByteChange&, const ByteChange&) = default;
};

// One entry of what the Machine did: plain data, the same for every kind, read by index.
struct Entry {
    EntryKind kind = EntryKind::Phase;
    // Change: its kind. TakeBack: the kind of the change it took back, when it took back one.
    ChangeKind change = ChangeKind::Unrecorded;
    // TakeBack: true when it took back a change, false when it took back `count` phases (the
    // phases after.phase, after.phase + 1, ... of one instruction).
    bool undidChange = false;
    // The state before and after (for a Phase, before.phase is the phase that ran).
    MachineRegisters before, after;
    // Phase: the instruction it belongs to, as Current() named it before the phase ran.
    // Every other kind: the current instruction after the entry.
    CurrentInstruction instruction;
    // Phase: the byte it read (P1's opcode, P3's operand, P4's memory operand) and the byte it
    // stored (ST's P4, whether or not the value differs); index kNone when there is none.
    ByteChange read, written;
    // Phase: 1. Batch: the phases it ran. TakeBack: the phases taken back (0 for a change).
    std::uint64_t count = 0;
    // Machine::Phases() after the entry.
    std::uint64_t phases = 0;
    // Batch, Change, TakeBack: every byte whose value differs after, ascending. Phase: empty
    // (see `written`).
    std::vector<ByteChange> bytes;
};

class Machine {
  public:
    // Phases between two checkpoints of a run of steps.
    static constexpr std::uint64_t kCheckpointInterval = 256;
    // Checkpoints the history keeps by default: with a run of single steps, over four million
    // phases in about 10 MB.
    static constexpr std::size_t kDefaultHistoryLimit = 16384;

    explicit Machine(CProcessor& cpu = theProcessor);

    CProcessor& Processor() { return m_cpu; }
    const CProcessor& Processor() const { return m_cpu; }

    // History on or off (off by default). Turning it off drops what was recorded; with it
    // off, Step keeps what its diff and Current() need, a few bytes a phase
    // (bench/core/machine_bench compares it with CProcessor::Step).
    void SetHistory(bool on);
    bool History() const { return m_history; }
    // The most checkpoints kept (at least 2), and the most stretches of entries; the oldest
    // are dropped first.
    void SetHistoryLimit(std::size_t checkpoints);
    std::size_t HistoryLimit() const { return m_limit; }
    // Checkpoints held now, and the bytes they and the entries take.
    std::size_t Checkpoints() const { return m_ring.size(); }
    std::size_t HistoryBytes() const;

    // Step(wholeInstruction) of the processor, recorded. Nothing happens (and nothing is
    // recorded) while halted or with m_phase above 4. Step(1) is one entry per phase in the
    // history, so that StepBackPhase after it takes back its last phase only. A caller that
    // needs neither the history, nor LastDiff(), nor Current() (a trace) steps the processor
    // itself.
    void Step(int wholeInstruction);
    // CProcessor::RunPhases / RunInstructions (both with breakpoints), with a history
    // checkpoint at entry and exit.
    // Both run in the batch runner at its full speed; RunPhases runs its last few phases one
    // at a time, to see the address of the instruction it stops in.
    // Their LastDiff() lists the bytes whose value changed as `written`, and no `read`.
    std::uint64_t RunPhases(std::uint64_t n, const CProcessor::BreakpointSet* breaks = nullptr);
    std::uint64_t RunInstructions(std::uint64_t n,
                                  const CProcessor::BreakpointSet* breaks = nullptr);

    // A change of state from outside the phases: `change` edits the processor; `kind` names it
    // for the history. `resetsCount` zeroes Phases(), as a load or a reset does. Every call is
    // an entry, even one that changes nothing. `extra` is kept with the entry and handed back
    // by LastUndoneExtra() when the entry is taken back: what the caller needs to undo its own
    // side of the change (the panel's period text and breakpoint controls as they were before
    // an All Reset, say).
    void Change(ChangeKind kind, const std::function<void(CProcessor&)>& change,
                bool resetsCount = false, std::any extra = {});

    // Takes back the last phase (or the last change from outside); false when the history has
    // nothing more. Stepping back over HLT clears the halted state with it.
    bool StepBackPhase();
    // Back to the P0 of the current instruction when in mid-instruction, else to the P0 of the
    // previous one (changes from outside on the way are taken back one at a time: each counts
    // as one step back, and phases stop before one). Stops early where the history ends. False
    // when the history has nothing more.
    bool StepBackInstruction();
    // What the last step back took back: "P2" (the phase taken back), "P0-P2" (the phases of
    // an instruction), the ChangeName of a change ("Reset", ...; "unrecorded" for a write that
    // bypassed Change()). Empty when it took back nothing.
    const std::string& LastUndone() const { return m_lastUndone; }
    // The `extra` of the change the last step back took back; empty otherwise.
    const std::any& LastUndoneExtra() const { return m_lastUndoneExtra; }

    // The instruction under way (phases 1 to 4) or about to start (phase 0).
    CurrentInstruction Current() const;
    // The program-area address of the last instruction whose P0 ran: once halted, the HLT's.
    std::uint8_t InstructionAddress() const { return m_instructionAddress; }
    // What the last Step, RunPhases, RunInstructions, Change or step back did.
    const StepDiff& LastDiff() const;
    // Registers, flags, phase and memory written between two states; `read` stays empty.
    static StepDiff Diff(const MachineState& before, const MachineState& after);
    // What a Phase entry did, as LastDiff() gives it after a Step(0).
    static StepDiff Diff(const Entry& phase);

    // Phases run since the last change that reset the count.
    std::uint64_t Phases() const { return m_phases; }

    // The entries: the number the next one will have (entries ever recorded), and the number
    // of the oldest one still kept (EntryEnd() when none is). Turning the history off drops
    // them; the numbers go on.
    std::uint64_t EntryEnd() const { return m_nextEntry; }
    std::uint64_t EntryBegin() const;
    // Entry `index`, EntryBegin() <= index < EntryEnd(); a default Entry otherwise. Reading the
    // phases of a stretch in order costs one phase each.
    Entry EntryAt(std::uint64_t index) const;
    // The last `last` phases of batch entry `index` (all of them when it ran fewer), oldest
    // first, as Phase entries; empty for an entry that is no batch or is no longer kept.
    std::vector<Entry> BatchPhases(std::uint64_t index, std::uint64_t last) const;

  private:
    // What a traced Step found before its first phase: enough, with m_trace, for its diff. The
    // fields are in an order unlike CProcessor's so that the compiler copies them byte by byte:
    // a wide load of bytes that the phase before has just stored one at a time would wait for
    // those stores, which costs more than the phase.
    struct Before {
        std::uint8_t PC, ACC, IX, ZF, VF, CF, NF, shiftOut, phase, IR, MAR;
        static Before Of(const CProcessor& cpu) {
            return {cpu.m_PC, cpu.m_ACC,      cpu.m_IX,    cpu.m_ZF, cpu.m_VF, cpu.m_CF,
                    cpu.m_NF, cpu.m_shiftOut, cpu.m_phase, cpu.m_IR, cpu.m_MAR};
        }
    };
    // What a phase of Step found before it ran: enough to tell what it read and wrote.
    struct PhaseStart {
        std::uint8_t phase, MAR, IR;
    };
    enum class Kind : std::uint8_t { Start, Interval, Batch, Change };
    struct Checkpoint {
        // Shared with the stretch of entries that starts from it.
        std::shared_ptr<const MachineState> state;
        std::uint8_t instructionAddress = 0;
        Kind kind = Kind::Start;
        std::uint64_t phases = 0;  // Phases() at the checkpoint
        std::uint64_t count = 0;   // phases run after it, up to the next checkpoint or now
        ChangeKind change{};       // a change's kind
        std::any extra;            // a change's restore data
    };
    struct Position {  // a state found again, with what the Machine remembers beside it
        MachineState state;
        std::uint8_t instructionAddress;
        std::uint64_t phases;
    };
    enum class Undone { Nothing, Phase, Entry };
    // A stretch of entries: a run of Phase entries from one state, or one entry of another
    // kind.
    struct Stretch {
        EntryKind kind = EntryKind::Phase;
        ChangeKind change = ChangeKind::Unrecorded;
        bool undidChange = false;
        std::uint64_t first = 0;  // the number of its first entry
        std::uint64_t count = 0;  // Phase: the phase entries; else Entry::count
        // Phase and Batch: the state they start from, the current instruction's address and
        // Phases() there.
        std::shared_ptr<const MachineState> start;
        std::uint8_t startAddress = 0;
        std::uint64_t startPhases = 0;
        // Batch, Change, TakeBack: the rest of the entry.
        MachineRegisters before, after;
        CurrentInstruction instruction;
        std::uint64_t phases = 0;
        std::vector<ByteChange> bytes;
        std::uint64_t Entries() const { return kind == EntryKind::Phase ? count : 1; }
    };

    void Recorded(std::uint64_t phases);
    void Record(Kind kind, ChangeKind change = {}, std::any extra = {});
    void EnsureStart();
    // Before a batch of at most `phases` phases: the checkpoint it starts from; true when it
    // is long enough to be recorded between checkpoints of its own rather than like steps.
    bool BeginBatch(std::uint64_t phases);
    // After it, with the phases that really ran.
    void EndBatch(std::uint64_t phases, bool longBatch);
    void Trim();
    Position Replay(const Checkpoint& from, std::uint64_t phases);
    void Restore(const Position& p);
    void SplitLast();
    Undone UndoOne();
    bool NextUndoIsEntry() const;
    void FinishUndo(const MachineState& before, Undone undone, std::uint64_t phases);
    void ComputePendingDiff() const;
    // Entries: the phases a Step is about to run join the open stretch, or start one (this);
    // every other entry is a stretch of its own.
    void NotePhases();
    void NoteBatch(const MachineState& before, std::uint8_t startAddress, std::uint64_t startPhases,
                   std::uint64_t phases);
    void NoteEntry(Stretch stretch, const MachineState& before);
    void TrimEntries();
    const Stretch* StretchOf(std::uint64_t index) const;
    // The phase entry that the processor in `cpu`, at `address`, makes with its next phase.
    static Entry PhaseEntry(CProcessor& cpu, std::uint8_t& address, std::uint64_t phasesAfter);

    CProcessor& m_cpu;
    bool m_history = false;
    std::size_t m_limit = kDefaultHistoryLimit;
    std::uint64_t m_phases = 0;
    std::uint8_t m_instructionAddress = 0;        // the MAR that the current instruction's P0 set
    mutable Before m_before{};                    // the state the last Step started from
    mutable std::array<PhaseStart, 5> m_trace{};  // what its phases after the first found
    mutable std::uint8_t m_traceSize = 0;         // the phases it ran
    // Where LastDiff() comes from: m_lastDiff, or m_before and m_trace.
    enum class DiffFrom : std::uint8_t { Ready, Trace };
    mutable DiffFrom m_diff = DiffFrom::Ready;
    mutable StepDiff m_lastDiff;
    std::string m_lastUndone;
    ChangeKind m_lastUndoneChange{};  // the change UndoOne took back, when it took back one
    std::any m_lastUndoneExtra;
    std::deque<Checkpoint> m_ring;
    mutable CProcessor m_scratch;  // re-executes phases for a step back and for a diff
    std::deque<Stretch> m_stretches;
    // The count of the stretch of steps that the next Step joins (a deque keeps its elements
    // where they are as it grows and shrinks at its ends); null when the next Step starts one.
    std::uint64_t* m_openCount = nullptr;
    std::uint64_t m_nextEntry = 0;
    // Where EntryAt left its re-execution: the stretch (by its first entry), the phases of it
    // run, and the address of the instruction under way.
    mutable CProcessor m_entryCpu;
    mutable std::uint64_t m_entryStretch = UINT64_MAX, m_entryOffset = 0;
    mutable std::uint8_t m_entryAddress = 0;
};

}  // namespace tavio
