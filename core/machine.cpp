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

// Runs n phases that are known to run (none halts before the last), keeping `address` as the
// current instruction's.
void Advance(CProcessor& p, std::uint64_t n, std::uint8_t& address) {
    if (n > kTrackedTail) {
        p.RunPhases(n - kTrackedTail);
        n = kTrackedTail;
    }
    for (; n > 0; --n) {
        if (p.m_phase == 0) address = p.m_PC;
        p.Step(0);
    }
}

}  // namespace

MachineState MachineState::Of(const CProcessor& cpu) {
    MachineState s;
    s.IR = cpu.m_IR;
    s.MAR = cpu.m_MAR;
    s.PC = cpu.m_PC;
    s.IX = cpu.m_IX;
    s.ACC = cpu.m_ACC;
    s.ZF = cpu.m_ZF;
    s.NF = cpu.m_NF;
    s.VF = cpu.m_VF;
    s.CF = cpu.m_CF;
    s.shiftOut = cpu.m_shiftOut;
    s.halted = cpu.m_halted;
    s.phase = cpu.m_phase;
    std::memcpy(s.memory.data(), cpu.m_memory, s.memory.size());
    return s;
}

void MachineState::ApplyTo(CProcessor& cpu) const {
    cpu.m_IR = IR;
    cpu.m_MAR = MAR;
    cpu.m_PC = PC;
    cpu.m_IX = IX;
    cpu.m_ACC = ACC;
    cpu.m_ZF = ZF;
    cpu.m_NF = NF;
    cpu.m_VF = VF;
    cpu.m_CF = CF;
    cpu.m_shiftOut = shiftOut;
    cpu.m_halted = halted;
    cpu.m_phase = phase;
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
    EndQuick();
    m_history = on;
    if (!on) m_ring.clear();
}

void Machine::SetHistoryLimit(std::size_t checkpoints) {
    m_limit = std::max<std::size_t>(checkpoints, 2);
    Trim();
}

std::size_t Machine::HistoryBytes() const {
    std::size_t bytes = 0;
    for (const Checkpoint& c : m_ring) {
        bytes += sizeof c;
        if (c.what.capacity() > std::string().capacity()) bytes += c.what.capacity() + 1;
    }
    return bytes;
}

void Machine::Recorded(std::uint64_t phases) {
    Checkpoint& last = m_ring.back();
    last.count += phases;
    if (last.count >= kCheckpointInterval) Record(Kind::Interval);
}

void Machine::Record(Kind kind, std::string what, std::any extra) {
    Checkpoint c;
    c.state = MachineState::Of(m_cpu);
    c.instructionAddress = m_instructionAddress;
    c.kind = kind;
    c.phases = m_phases;
    c.what = std::move(what);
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
    EndQuick();
    const MachineState before = MachineState::Of(m_cpu);
    std::uint64_t ran = 0;
    std::uint64_t phases = 0;  // phases that really ran
    if (m_cpu.m_phase > 4 && !m_cpu.m_halted) {
        ran = m_cpu.RunPhases(n, breaks);
    } else {
        const bool longBatch = BeginBatch(n);
        const std::uint64_t bulk = n > kTrackedTail ? n - kTrackedTail : 0;
        ran = m_cpu.RunPhases(bulk, breaks);
        if (ran == bulk) {
            for (std::uint64_t i = bulk; i < n; ++i) {
                const bool starts = m_cpu.m_phase == 0;
                const std::uint8_t pc = m_cpu.m_PC;
                if (m_cpu.RunPhases(1, breaks) == 0) break;
                if (starts) m_instructionAddress = pc;
                ++ran;
            }
        }
        phases = ran;
        EndBatch(phases, longBatch);
    }
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    return ran;
}

std::uint64_t Machine::RunInstructions(std::uint64_t n) {
    EndQuick();
    const MachineState before = MachineState::Of(m_cpu);
    std::uint64_t ran = 0;
    if (m_cpu.m_phase > 4 && !m_cpu.m_halted) {
        ran = m_cpu.RunInstructions(n);
    } else {
        // At most five phases an instruction (and no wrap for a budget near the top).
        const bool longBatch = BeginBatch(n > UINT64_MAX / 5 ? UINT64_MAX : 5 * n);
        // Every instruction it runs is finished (HLT's too), so it stops at phase 0, where the
        // current instruction is the one at PC: no address needs to be seen on the way.
        std::uint64_t phases = 0;
        ran = m_cpu.RunInstructions(n, phases);
        EndBatch(phases, longBatch);
    }
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    return ran;
}

void Machine::Change(const std::string& what, const std::function<void(CProcessor&)>& change,
                     bool resetsCount) {
    Change(what, change, resetsCount, std::any());
}

void Machine::Change(const std::string& what, const std::function<void(CProcessor&)>& change,
                     bool resetsCount, std::any extra) {
    EndQuick();
    const MachineState before = MachineState::Of(m_cpu);
    if (m_history) EnsureStart();
    change(m_cpu);
    if (resetsCount) m_phases = 0;
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
    if (m_history) Record(Kind::Change, what, std::move(extra));
}

// Step with more than one phase or with the history on: each phase's start kept for the diff.
void Machine::StepTraced(int wholeInstruction) {
    EndQuick();
    CProcessor& cpu = m_cpu;
    m_before = Before::Of(cpu);
    m_diff = DiffFrom::Trace;
    if (cpu.m_halted || cpu.m_phase > 4) {
        m_traceSize = 0;
        return;
    }
    if (m_history) EnsureStart();
    std::uint8_t n = 0;
    std::uint8_t address = m_instructionAddress;
    do {
        const PhaseStart start{cpu.m_phase, cpu.m_MAR, cpu.m_IR};
        if (n > 0) m_trace[n] = start;
        if (start.phase == 0) address = cpu.m_PC;
        cpu.Step(0);
        ++n;
    } while (wholeInstruction && cpu.m_phase != 0 && !cpu.m_halted);
    m_traceSize = n;
    m_instructionAddress = address;
    m_phases += n;
    if (m_history) Recorded(n);
    // The steps that follow start from here.
    m_diffAt = m_phases;
    if (!m_history) {
        m_base = MachineState::Of(cpu);
        m_basePhases = m_phases;
        m_quickLeft = kCheckpointInterval;
        m_phases += kCheckpointInterval;
    }
}

Machine::Position Machine::Replay(const Checkpoint& from, std::uint64_t phases) {
    from.state.ApplyTo(m_scratch);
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
        c.state = p.state;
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
            if (!(last.state == now)) {  // written past Change() since the checkpoint
                Restore({last.state, last.instructionAddress, last.phases});
                m_lastUndone = "edit";
                return Undone::Entry;
            }
            if (m_ring.size() == 1) return Undone::Nothing;
            if (last.kind == Kind::Change) {
                std::string what = std::move(last.what);
                std::any extra = std::move(last.extra);
                m_ring.pop_back();
                Restore(Replay(m_ring.back(), m_ring.back().count));
                m_lastUndone = std::move(what);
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
            m_lastUndone = "edit";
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

void Machine::FinishUndo(const MachineState& before) {
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
    m_diff = DiffFrom::Ready;
}

bool Machine::StepBackPhase() {
    EndQuick();
    m_lastUndone.clear();
    m_lastUndoneExtra.reset();
    const MachineState before = MachineState::Of(m_cpu);
    const Undone undone = UndoOne();
    FinishUndo(before);
    return undone != Undone::Nothing;
}

bool Machine::StepBackInstruction() {
    EndQuick();
    m_lastUndone.clear();
    m_lastUndoneExtra.reset();
    const MachineState before = MachineState::Of(m_cpu);
    const Undone undone = UndoOne();
    if (undone == Undone::Phase) {
        const std::uint8_t last = m_cpu.m_phase;
        std::uint8_t first = last;
        while (m_cpu.m_phase != 0 && !NextUndoIsEntry() && UndoOne() == Undone::Phase)
            first = m_cpu.m_phase;
        m_lastUndone = "P" + std::to_string(first);
        if (first != last) m_lastUndone += "-P" + std::to_string(last);
    }
    FinishUndo(before);
    return undone != Undone::Nothing;
}

CurrentInstruction Machine::Current() const {
    CurrentInstruction c;
    c.address = m_cpu.m_phase == 0 ? m_cpu.m_PC : m_instructionAddress;
    c.opcode = m_cpu.m_phase <= 1 ? m_cpu.m_memory[c.address] : m_cpu.m_IR;
    c.operand = m_cpu.m_memory[static_cast<std::uint8_t>(c.address + 1)];
    return c;
}

const StepDiff& Machine::LastDiff() const {
    const std::uint64_t phases = Phases();
    if (m_quickLeft != 0 && phases != m_basePhases && m_diffAt != phases) {
        // The state before the last step: the base and the phases after it but the step's.
        m_base.ApplyTo(m_scratch);
        std::uint8_t address = 0;
        const std::uint8_t last = m_quickLeft == m_wholeAt ? m_lastPhases : 1;
        Advance(m_scratch, phases - m_basePhases - last, address);
        m_before = Before::Of(m_scratch);
        for (std::uint8_t i = 0; i < last; ++i) {
            if (i > 0) m_trace[i] = {m_scratch.m_phase, m_scratch.m_MAR, m_scratch.m_IR};
            m_scratch.Step(0);
        }
        m_traceSize = last;
        m_diff = DiffFrom::Trace;
        m_diffAt = phases;
    }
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
        const Group g = GroupOf(s.IR);
        if (s.phase == 1 || (s.phase == 3 && (g == Group::Branch || g >= Group::LD))) {
            d.read.push_back(s.MAR);
        } else if (s.phase == 4 && g >= Group::LD) {
            const auto index =
                static_cast<std::uint16_t>((AreaBitOf(s.IR) ? CProcessor::kDataArea : 0) + s.MAR);
            (g == Group::ST ? d.written : d.read).push_back(index);
        }
    }
    m_lastDiff = std::move(d);
    m_diff = DiffFrom::Ready;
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

}  // namespace tavio
