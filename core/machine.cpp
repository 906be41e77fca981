#include "core/machine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/encoding.h"

namespace tavio {

namespace {

// The fields of MachineState in the order of kRegisters (a test holds the two together).
constexpr std::array<std::uint8_t MachineState::*, kRegisters.size()> kStateRegisters = {
    &MachineState::PC, &MachineState::MAR, &MachineState::IR, &MachineState::ACC, &MachineState::IX,
    &MachineState::CF, &MachineState::VF,  &MachineState::NF, &MachineState::ZF,
};

// A batch ends with this many phases run one at a time, so that the P0 of the instruction it
// stops in is seen (an instruction is at most four phases past its P0 when it stops).
constexpr std::uint64_t kTrackedTail = 8;
// Checkpoints left over the end of a long batch when a step back re-executes it.
constexpr std::uint64_t kSplitCheckpoints = 256;

// Runs up to n phases as CProcessor::RunPhases does (stopping where the processor halts or,
// with `breaks`, before an instruction at a breakpoint) and keeps `address` as the address of
// the instruction under way: the one place that finds where it started. Returns the phases
// run.
std::uint64_t Advance(CProcessor& p, std::uint64_t n, std::uint8_t& address,
                      const CProcessor::BreakpointSet* breaks = nullptr) {
    std::uint64_t ran = 0;
    if (n > kTrackedTail) {
        const std::uint64_t bulk = n - kTrackedTail;
        ran = p.RunPhases(bulk, breaks);
        // Stopped early: before an instruction (where the address is PC's) or halted.
        if (ran != bulk) return ran;
        n = kTrackedTail;
    }
    // One Step(0) each, stopping where RunPhases(1, breaks) would run nothing.
    for (; n > 0; --n) {
        if (p.m_halted) break;
        if (p.m_phase == 0) {
            if (breaks && breaks->test(p.m_PC)) break;
            address = p.m_PC;
        }
        p.Step(0);
        ++ran;
    }
    return ran;
}

// What a phase that starts at `phase` with `mar` and `ir` reads and stores: P1 reads the
// program-area byte at MAR; P3 of a branch and of groups 6 to 0xF reads the program-area byte at
// MAR (the operand); P4 of groups 6 and 8 to 0xF reads, and ST's P4 stores, the byte at MAR of
// the area that bit 0 of IR chooses. ByteChange::kNone where there is none.
void Accesses(std::uint8_t phase, std::uint8_t mar, std::uint8_t ir, std::uint16_t& read,
              std::uint16_t& written) {
    read = written = ByteChange::kNone;
    const Group g = GroupOf(ir);
    if (phase == 1 || (phase == 3 && (g == Group::Branch || g >= Group::LD))) {
        read = mar;
    } else if (phase == 4 && g >= Group::LD) {
        const auto index =
            static_cast<std::uint16_t>((AreaBitOf(ir) ? CProcessor::kDataArea : 0) + mar);
        (g == Group::ST ? written : read) = index;
    }
}

// The bytes whose value differs between `before` and the processor now.
std::vector<ByteChange> ChangedBytes(const MachineState& before, const CProcessor& now) {
    std::vector<ByteChange> bytes;
    // Eight bytes at a time: most entries change none or one.
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    for (std::size_t w = 0; w < before.memory.size(); w += kWord) {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, before.memory.data() + w, kWord);
        std::memcpy(&b, now.m_memory + w, kWord);
        if (a == b) continue;
        for (std::size_t i = w; i < w + kWord; ++i)
            if (before.memory[i] != now.m_memory[i])
                bytes.push_back({static_cast<std::uint16_t>(i), before.memory[i], now.m_memory[i]});
    }
    return bytes;
}

}  // namespace

CurrentInstruction CurrentInstructionOf(const CProcessor& cpu, std::uint8_t address) {
    CurrentInstruction c;
    c.address = cpu.m_phase == 0 ? cpu.m_PC : address;
    c.opcode = cpu.m_phase <= 1 ? cpu.m_memory[c.address] : cpu.m_IR;
    c.operand = cpu.m_memory[static_cast<std::uint8_t>(c.address + 1)];
    return c;
}

namespace {

// The byte-wide fields of the processor, of MachineState and of MachineRegisters in one order
// (the halted state, an int in the processor, goes beside them).
constexpr std::array<std::uint8_t CProcessor::*, 11> kCpuBytes = {
    &CProcessor::m_IR,  &CProcessor::m_MAR,      &CProcessor::m_PC,    &CProcessor::m_IX,
    &CProcessor::m_ACC, &CProcessor::m_ZF,       &CProcessor::m_NF,    &CProcessor::m_VF,
    &CProcessor::m_CF,  &CProcessor::m_shiftOut, &CProcessor::m_phase,
};
constexpr std::array<std::uint8_t MachineState::*, 11> kStateBytes = {
    &MachineState::IR,  &MachineState::MAR,      &MachineState::PC,    &MachineState::IX,
    &MachineState::ACC, &MachineState::ZF,       &MachineState::NF,    &MachineState::VF,
    &MachineState::CF,  &MachineState::shiftOut, &MachineState::phase,
};
constexpr std::array<std::uint8_t MachineRegisters::*, 11> kRegisterBytes = {
    &MachineRegisters::IR,       &MachineRegisters::MAR,   &MachineRegisters::PC,
    &MachineRegisters::IX,       &MachineRegisters::ACC,   &MachineRegisters::ZF,
    &MachineRegisters::NF,       &MachineRegisters::VF,    &MachineRegisters::CF,
    &MachineRegisters::shiftOut, &MachineRegisters::phase,
};

}  // namespace

// The registers of the processor or of a state, through its table of fields.
template <class S, std::size_t N>
MachineRegisters Gather(const S& from, const std::array<std::uint8_t S::*, N>& fields,
                        bool halted) {
    MachineRegisters r;
    for (std::size_t i = 0; i < N; ++i)
        r.*kRegisterBytes[i] = from.*fields[i];
    r.halted = halted;
    return r;
}

MachineRegisters MachineRegisters::Of(const CProcessor& cpu) {
    return Gather(cpu, kCpuBytes, cpu.m_halted != 0);
}

MachineRegisters MachineRegisters::Of(const MachineState& state) {
    return Gather(state, kStateBytes, state.halted != 0);
}

void MachineRegisters::ApplyTo(MachineState& state) const {
    for (std::size_t i = 0; i < kStateBytes.size(); ++i)
        state.*kStateBytes[i] = this->*kRegisterBytes[i];
    state.halted = halted;
}

std::uint8_t MachineRegisters::Register(std::size_t index) const {
    constexpr std::array<std::uint8_t MachineRegisters::*, kRegisters.size()> fields = {
        &MachineRegisters::PC,  &MachineRegisters::MAR, &MachineRegisters::IR,
        &MachineRegisters::ACC, &MachineRegisters::IX,  &MachineRegisters::CF,
        &MachineRegisters::VF,  &MachineRegisters::NF,  &MachineRegisters::ZF,
    };
    return this->*fields[index];
}

MachineState MachineState::Of(const CProcessor& cpu) {
    MachineState s;
    for (std::size_t i = 0; i < kCpuBytes.size(); ++i)
        s.*kStateBytes[i] = cpu.*kCpuBytes[i];
    s.halted = cpu.m_halted;
    std::memcpy(s.memory.data(), cpu.m_memory, s.memory.size());
    return s;
}

void MachineState::ApplyTo(CProcessor& cpu) const {
    for (std::size_t i = 0; i < kCpuBytes.size(); ++i)
        cpu.*kCpuBytes[i] = this->*kStateBytes[i];
    cpu.m_halted = halted;
    std::memcpy(cpu.m_memory, memory.data(), memory.size());
}

std::uint8_t MachineState::Register(std::size_t index) const {
    return this->*kStateRegisters[index];
}

Machine::Machine(CProcessor& cpu)
    : m_cpu(cpu),
      // Made in mid-instruction, the best guess is the MAR that P0 set, which holds until P2.
      m_instructionAddress(cpu.m_phase == 1 || cpu.m_phase == 2 ? cpu.m_MAR : cpu.m_PC) {}

void Machine::SetHistory(bool on) {
    m_history = on;
    if (!on) {
        m_ring.clear();
        m_stretches.clear();
        m_openCount = nullptr;
    }
}

void Machine::SetHistoryLimit(std::size_t checkpoints) {
    m_limit = std::max<std::size_t>(checkpoints, 2);
    Trim();
    TrimEntries();
}

std::size_t Machine::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const Checkpoint& c : m_ring)
        bytes += sizeof c + sizeof(MachineState);
    for (const Stretch& s : m_stretches) {
        bytes += sizeof s + s.bytes.capacity() * sizeof(ByteChange);
        // A state shared with a checkpoint is counted there.
        if (s.start && s.start.use_count() == 1) bytes += sizeof(MachineState);
    }
    return bytes;
}

void Machine::Recorded(std::uint64_t phases) {
    Checkpoint& last = m_ring.back();
    last.count += phases;
    if (last.count >= kCheckpointInterval) Record(Kind::Interval);
}

void Machine::Record(Kind kind, ChangeKind change, std::any extra) {
    Checkpoint c;
    c.state = std::make_shared<const MachineState>(MachineState::Of(m_cpu));
    c.instructionAddress = m_instructionAddress;
    c.kind = kind;
    c.phases = m_phases;
    c.change = change;
    c.extra = std::move(extra);
    m_ring.push_back(std::move(c));
    Trim();
}

void Machine::EnsureStart() {
    if (m_ring.empty()) Record(Kind::Start);
}

void Machine::Trim() {
    while (m_ring.size() > m_limit)
        m_ring.pop_front();
}

bool Machine::BeginBatch(std::uint64_t phases) {
    // A short batch is recorded like steps; a long one between checkpoints of its own.
    if (!m_history) return false;
    EnsureStart();
    const bool longBatch =
        phases > kCheckpointInterval || m_ring.back().count + phases > kCheckpointInterval;
    if (longBatch && m_ring.back().count > 0) Record(Kind::Batch);
    return longBatch;
}

void Machine::EndBatch(std::uint64_t phases, bool longBatch) {
    m_phases += phases;
    if (!m_history || phases == 0) return;
    if (longBatch) {
        m_ring.back().count += phases;
        Record(Kind::Batch);
    } else {
        Recorded(phases);
    }
}

std::uint64_t Machine::RunPhases(std::uint64_t n, const CProcessor::BreakpointSet* breaks) {
    const MachineState before = MachineState::Of(m_cpu);
    const std::uint8_t startAddress = m_instructionAddress;
    const std::uint64_t startPhases = m_phases;
    std::uint64_t ran = 0;
    std::uint64_t phases = 0;  // phases that really ran
    if (m_cpu.m_phase > 4 && !m_cpu.m_halted) {
        ran = m_cpu.RunPhases(n, breaks);
    } else {
        const bool longBatch = BeginBatch(n);
        ran = Advance(m_cpu, n, m_instructionAddress, breaks);
        phases = ran;
        EndBatch(phases, longBatch);
    }
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    NoteBatch(before, startAddress, startPhases, phases);
    return ran;
}

std::uint64_t Machine::RunInstructions(std::uint64_t n, const CProcessor::BreakpointSet* breaks) {
    const MachineState before = MachineState::Of(m_cpu);
    const std::uint8_t startAddress = m_instructionAddress;
    const std::uint64_t startPhases = m_phases;
    std::uint64_t ran = 0;
    std::uint64_t phases = 0;
    if (m_cpu.m_phase > 4 && !m_cpu.m_halted) {
        ran = m_cpu.RunInstructions(n, breaks);
    } else {
        // At most five phases an instruction (and no wrap for a budget near the top).
        const bool longBatch = BeginBatch(n > UINT64_MAX / 5 ? UINT64_MAX : 5 * n);
        // Every instruction it runs is finished (HLT's too), so it stops at phase 0, where the
        // current instruction is the one at PC: no address needs to be seen on the way (a
        // breakpoint stops it at phase 0 too).
        ran = m_cpu.RunInstructions(n, phases, breaks);
        EndBatch(phases, longBatch);
    }
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    NoteBatch(before, startAddress, startPhases, phases);
    return ran;
}

void Machine::Change(ChangeKind kind, const std::function<void(CProcessor&)>& change,
                     bool resetsCount, std::any extra) {
    const MachineState before = MachineState::Of(m_cpu);
    if (m_history) EnsureStart();
    change(m_cpu);
    if (resetsCount) m_phases = 0;
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    if (!m_history) return;
    Record(Kind::Change, kind, std::move(extra));
    Stretch s;
    s.kind = EntryKind::Change;
    s.change = kind;
    NoteEntry(std::move(s), before);
}

// Each phase's start is kept for the diff, which is written out only when asked for.
void Machine::Step(int wholeInstruction) {
    CProcessor& cpu = m_cpu;
    m_before = Before::Of(cpu);
    m_diff = DiffFrom::Trace;
    if (cpu.m_halted || cpu.m_phase > 4) {
        m_traceSize = 0;
        return;
    }
    if (m_history) {
        EnsureStart();
        // A stretch starts where the history took a checkpoint (and shares its state), or
        // after any other entry.
        if (!m_openCount || m_ring.back().count == 0 || *m_openCount >= kCheckpointInterval)
            NotePhases();
    }
    std::uint8_t n = 0;
    std::uint8_t address = m_instructionAddress;
    const auto before = [&](const CProcessor& c) {
        if (n > 0) m_trace[n] = {c.m_phase, c.m_MAR, c.m_IR};
        if (c.m_phase == 0) address = c.m_PC;
        ++n;
    };
    if (wholeInstruction) {
        cpu.FinishInstruction(before);
    } else {
        before(cpu);
        cpu.Step(0);
    }
    m_traceSize = n;
    m_instructionAddress = address;
    m_phases += n;
    if (m_history) {
        Recorded(n);
        *m_openCount += n;
        m_nextEntry += n;
    }
}

Machine::Position Machine::Replay(const Checkpoint& from, std::uint64_t phases) {
    from.state->ApplyTo(m_scratch);
    std::uint8_t address = from.instructionAddress;
    Advance(m_scratch, phases, address);
    return {MachineState::Of(m_scratch), address, from.phases + phases};
}

void Machine::Restore(const Position& p) {
    p.state.ApplyTo(m_cpu);
    m_instructionAddress = p.instructionAddress;
    m_phases = p.phases;
}

// Re-executes a long last stretch once, leaving checkpoints over its end.
void Machine::SplitLast() {
    const std::uint64_t target = m_ring.back().count - 1;  // the position a step back wants
    if (target <= kCheckpointInterval) return;
    const std::uint64_t pieces = std::min(
        {kSplitCheckpoints, std::uint64_t{m_limit / 2}, (target - 1) / kCheckpointInterval});
    const std::uint64_t first = target - pieces * kCheckpointInterval;
    Position p = Replay(m_ring.back(), first);
    m_ring.back().count = first;
    for (std::uint64_t j = 0; j < pieces; ++j) {
        Checkpoint c;
        c.state = std::make_shared<const MachineState>(p.state);
        c.instructionAddress = p.instructionAddress;
        c.kind = Kind::Interval;
        c.phases = p.phases;
        c.count = j + 1 < pieces ? kCheckpointInterval : kCheckpointInterval + 1;
        m_ring.push_back(std::move(c));
        if (j + 1 < pieces) p = Replay(m_ring.back(), kCheckpointInterval);
    }
    Trim();
}

Machine::Undone Machine::UndoOne() {
    if (!m_history || m_ring.empty()) return Undone::Nothing;
    const MachineState now = MachineState::Of(m_cpu);
    for (;;) {
        Checkpoint& last = m_ring.back();
        if (last.count == 0) {
            if (!(*last.state == now)) {  // written past Change() since the checkpoint
                Restore({*last.state, last.instructionAddress, last.phases});
                m_lastUndoneChange = ChangeKind::Unrecorded;
                return Undone::Entry;
            }
            if (m_ring.size() == 1) return Undone::Nothing;
            if (last.kind == Kind::Change) {
                const ChangeKind change = last.change;
                std::any extra = std::move(last.extra);
                m_ring.pop_back();
                Restore(Replay(m_ring.back(), m_ring.back().count));
                m_lastUndoneChange = change;
                m_lastUndoneExtra = std::move(extra);
                return Undone::Entry;
            }
            m_ring.pop_back();  // a checkpoint alone is no entry
            continue;
        }
        SplitLast();
        Checkpoint& stretch = m_ring.back();
        const Position back = Replay(stretch, stretch.count - 1);
        Position end = back;
        Advance(m_scratch, 1, end.instructionAddress);
        end.state = MachineState::Of(m_scratch);
        ++end.phases;
        if (!(end.state == now)) {
            Restore(end);
            m_lastUndoneChange = ChangeKind::Unrecorded;
            return Undone::Entry;
        }
        --stretch.count;
        Restore(back);
        m_lastUndone = "P" + std::to_string(back.state.phase);
        return Undone::Phase;
    }
}

bool Machine::NextUndoIsEntry() const {
    for (auto it = m_ring.rbegin(); it != m_ring.rend(); ++it) {
        if (it->count > 0) return false;
        if (std::next(it) == m_ring.rend()) return false;  // the end of the history
        if (it->kind == Kind::Change) return true;
    }
    return false;
}

void Machine::FinishUndo(const MachineState& before, Undone undone, std::uint64_t phases) {
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    if (undone == Undone::Nothing) return;
    Stretch s;
    s.kind = EntryKind::TakeBack;
    s.undidChange = undone == Undone::Entry;
    s.change = s.undidChange ? m_lastUndoneChange : ChangeKind::Unrecorded;
    s.count = phases;
    NoteEntry(std::move(s), before);
}

bool Machine::StepBackPhase() {
    m_lastUndone.clear();
    m_lastUndoneExtra.reset();
    const MachineState before = MachineState::Of(m_cpu);
    const Undone undone = UndoOne();
    if (undone == Undone::Phase) m_lastUndone = "P" + std::to_string(m_cpu.m_phase);
    if (undone == Undone::Entry) m_lastUndone = ChangeName(m_lastUndoneChange);
    FinishUndo(before, undone, undone == Undone::Phase ? 1 : 0);
    return undone != Undone::Nothing;
}

bool Machine::StepBackInstruction() {
    m_lastUndone.clear();
    m_lastUndoneExtra.reset();
    const MachineState before = MachineState::Of(m_cpu);
    const Undone undone = UndoOne();
    std::uint64_t phases = 0;
    if (undone == Undone::Phase) {
        phases = 1;
        const std::uint8_t last = m_cpu.m_phase;
        std::uint8_t first = last;
        while (m_cpu.m_phase != 0 && !NextUndoIsEntry()) {
            const Undone next = UndoOne();
            if (next != Undone::Phase) {
                // An edit past Change() met on the way: taken back too, but no phase.
                break;
            }
            ++phases;
            first = m_cpu.m_phase;
        }
        m_lastUndone = "P" + std::to_string(first);
        if (first != last) m_lastUndone += "-P" + std::to_string(last);
    }
    if (undone == Undone::Entry) m_lastUndone = ChangeName(m_lastUndoneChange);
    FinishUndo(before, undone, phases);
    return undone != Undone::Nothing;
}

CurrentInstruction Machine::Current() const {
    return CurrentInstructionOf(m_cpu, m_instructionAddress);
}

const StepDiff& Machine::LastDiff() const {
    if (m_diff == DiffFrom::Trace) ComputePendingDiff();
    return m_lastDiff;
}

// The diff of the last Step, from the state it started from and what each phase found.
void Machine::ComputePendingDiff() const {
    StepDiff d;
    // The fields of Before in the order of kRegisters, like kStateRegisters.
    constexpr std::array<std::uint8_t Before::*, kRegisters.size()> fields = {
        &Before::PC, &Before::MAR, &Before::IR, &Before::ACC, &Before::IX,
        &Before::CF, &Before::VF,  &Before::NF, &Before::ZF,
    };
    for (std::size_t i = 0; i < kRegisters.size(); ++i)
        d.registers[i] = m_before.*fields[i] != m_cpu.*kRegisters[i].field;
    d.phase = m_before.phase != m_cpu.m_phase;
    d.halted = m_traceSize > 0 && m_cpu.m_halted;  // a phase runs only when not halted
    d.shiftOut = m_before.shiftOut != m_cpu.m_shiftOut;
    for (std::size_t i = 0; i < m_traceSize; ++i) {
        const PhaseStart s =
            i == 0 ? PhaseStart{m_before.phase, m_before.MAR, m_before.IR} : m_trace[i];
        std::uint16_t read = 0, written = 0;
        Accesses(s.phase, s.MAR, s.IR, read, written);
        if (read != ByteChange::kNone) d.read.push_back(read);
        if (written != ByteChange::kNone) d.written.push_back(written);
    }
    m_lastDiff = std::move(d);
    m_diff = DiffFrom::Ready;
}

StepDiff Machine::Diff(const Entry& phase) {
    StepDiff d;
    for (std::size_t i = 0; i < kRegisters.size(); ++i)
        d.registers[i] = phase.before.Register(i) != phase.after.Register(i);
    d.phase = phase.before.phase != phase.after.phase;
    d.halted = phase.after.halted != 0;  // a phase runs only when not halted
    d.shiftOut = phase.before.shiftOut != phase.after.shiftOut;
    if (phase.read.index != ByteChange::kNone) d.read.push_back(phase.read.index);
    if (phase.written.index != ByteChange::kNone) d.written.push_back(phase.written.index);
    return d;
}

StepDiff Machine::Diff(const MachineState& before, const MachineState& after) {
    StepDiff d;
    for (std::size_t i = 0; i < kRegisters.size(); ++i)
        d.registers[i] = before.Register(i) != after.Register(i);
    d.phase = before.phase != after.phase;
    d.halted = before.halted != after.halted;
    d.shiftOut = before.shiftOut != after.shiftOut;
    for (std::size_t i = 0; i < before.memory.size(); ++i)
        if (before.memory[i] != after.memory[i]) d.written.push_back(static_cast<std::uint16_t>(i));
    return d;
}

// ---------------------------------------------------------------------------------------------
// Entries

void Machine::NotePhases() {
    Stretch s;
    s.kind = EntryKind::Phase;
    s.first = m_nextEntry;
    const Checkpoint& last = m_ring.back();
    s.start = last.count == 0 && last.phases == m_phases
                  ? last.state
                  : std::make_shared<const MachineState>(MachineState::Of(m_cpu));
    s.startAddress = m_instructionAddress;
    s.startPhases = m_phases;
    m_stretches.push_back(std::move(s));
    m_openCount = &m_stretches.back().count;
    TrimEntries();
}

void Machine::NoteBatch(const MachineState& before, std::uint8_t startAddress,
                        std::uint64_t startPhases, std::uint64_t phases) {
    if (!m_history || phases == 0) return;
    Stretch s;
    s.kind = EntryKind::Batch;
    s.count = phases;
    s.start = std::make_shared<const MachineState>(before);
    s.startAddress = startAddress;
    s.startPhases = startPhases;
    NoteEntry(std::move(s), before);
}

void Machine::NoteEntry(Stretch s, const MachineState& before) {
    s.first = m_nextEntry++;
    s.before = MachineRegisters::Of(before);
    s.after = MachineRegisters::Of(m_cpu);
    s.instruction = Current();
    s.phases = m_phases;
    s.bytes = ChangedBytes(before, m_cpu);
    m_stretches.push_back(std::move(s));
    m_openCount = nullptr;
    TrimEntries();
}

void Machine::TrimEntries() {
    while (m_stretches.size() > m_limit) {
        if (&m_stretches.front().count == m_openCount) m_openCount = nullptr;
        m_stretches.pop_front();
    }
}

std::uint64_t Machine::EntryBegin() const {
    return m_stretches.empty() ? m_nextEntry : m_stretches.front().first;
}

const Machine::Stretch* Machine::StretchOf(std::uint64_t index) const {
    if (index < EntryBegin() || index >= m_nextEntry) return nullptr;
    const auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), index,
                                     [](std::uint64_t i, const Stretch& s) { return i < s.first; });
    const Stretch& s = *std::prev(it);
    return index < s.first + s.Entries() ? &s : nullptr;
}

Entry Machine::PhaseEntry(CProcessor& cpu, std::uint8_t& address, std::uint64_t phasesAfter) {
    Entry e;
    e.kind = EntryKind::Phase;
    e.count = 1;
    e.before = MachineRegisters::Of(cpu);
    e.instruction = CurrentInstructionOf(cpu, address);
    if (cpu.m_phase == 0) address = cpu.m_PC;
    std::uint16_t read = 0, written = 0;
    Accesses(cpu.m_phase, cpu.m_MAR, cpu.m_IR, read, written);
    if (read != ByteChange::kNone) e.read = {read, cpu.m_memory[read], cpu.m_memory[read]};
    if (written != ByteChange::kNone) e.written.before = cpu.m_memory[written];
    cpu.Step(0);
    if (written != ByteChange::kNone) {
        e.written.index = written;
        e.written.after = cpu.m_memory[written];
    }
    e.after = MachineRegisters::Of(cpu);
    e.phases = phasesAfter;
    return e;
}

Entry Machine::EntryAt(std::uint64_t index) const {
    const Stretch* s = StretchOf(index);
    if (!s) return {};
    if (s->kind != EntryKind::Phase) {
        Entry e;
        e.kind = s->kind;
        e.change = s->change;
        e.undidChange = s->undidChange;
        e.before = s->before;
        e.after = s->after;
        e.instruction = s->instruction;
        e.count = s->count;
        e.phases = s->phases;
        e.bytes = s->bytes;
        return e;
    }
    const std::uint64_t offset = index - s->first;
    if (m_entryStretch != s->first || m_entryOffset > offset) {
        s->start->ApplyTo(m_entryCpu);
        m_entryAddress = s->startAddress;
        m_entryStretch = s->first;
        m_entryOffset = 0;
    }
    Advance(m_entryCpu, offset - m_entryOffset, m_entryAddress);
    m_entryOffset = offset + 1;
    return PhaseEntry(m_entryCpu, m_entryAddress, s->startPhases + offset + 1);
}

std::vector<Entry> Machine::BatchPhases(std::uint64_t index, std::uint64_t last) const {
    const Stretch* s = StretchOf(index);
    if (!s || s->kind != EntryKind::Batch) return {};
    const std::uint64_t shown = std::min(last, s->count);
    CProcessor cpu;
    s->start->ApplyTo(cpu);
    std::uint8_t address = s->startAddress;
    Advance(cpu, s->count - shown, address);
    std::vector<Entry> phases;
    phases.reserve(static_cast<std::size_t>(shown));
    for (std::uint64_t i = 0; i < shown; ++i)
        phases.push_back(PhaseEntry(cpu, address, s->startPhases + s->count - shown + i + 1));
    return phases;
}

}  // namespace tavio
