#include "core/machine.h"

#include <cstring>

namespace tavio {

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

Machine::Machine(CProcessor& cpu) : m_cpu(cpu), m_instructionAddress(cpu.m_PC) {}

void Machine::SetHistory(bool on) {
    m_history = on;
}

void Machine::Step(int wholeInstruction) {
    const MachineState before = MachineState::Of(m_cpu);
    const std::uint8_t phase = m_cpu.m_phase;
    m_cpu.Step(wholeInstruction);
    if (phase == 0 && m_cpu.m_phase != 0) m_instructionAddress = before.PC;
    m_phases += wholeInstruction ? 1 : 1;  // refined with the history
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
}

std::uint64_t Machine::RunPhases(std::uint64_t n, const CProcessor::BreakpointSet* breaks) {
    const std::uint64_t ran = m_cpu.RunPhases(n, breaks);
    m_phases += ran;
    return ran;
}

std::uint64_t Machine::RunInstructions(std::uint64_t n) {
    return m_cpu.RunInstructions(n);
}

void Machine::Change(const std::string&, const std::function<void(CProcessor&)>& change,
                     bool resetsCount) {
    const MachineState before = MachineState::Of(m_cpu);
    change(m_cpu);
    if (resetsCount) m_phases = 0;
    m_lastDiff = Diff(before, MachineState::Of(m_cpu));
}

bool Machine::StepBackPhase() {
    return false;
}

bool Machine::StepBackInstruction() {
    return false;
}

CurrentInstruction Machine::Current() const {
    CurrentInstruction c;
    c.address = m_cpu.m_phase == 0 ? m_cpu.m_PC : m_instructionAddress;
    c.opcode = m_cpu.m_phase <= 1 ? m_cpu.m_memory[c.address] : m_cpu.m_IR;
    c.operand = m_cpu.m_memory[static_cast<std::uint8_t>(c.address + 1)];
    return c;
}

StepDiff Machine::Diff(const MachineState& before, const MachineState& after) {
    StepDiff d;
    const CProcessor* none = nullptr;
    (void)none;
    const std::uint8_t b[] = {before.PC, before.MAR, before.IR, before.ACC, before.IX,
                              before.CF, before.VF,  before.NF, before.ZF};
    const std::uint8_t a[] = {after.PC, after.MAR, after.IR, after.ACC, after.IX,
                              after.CF, after.VF,  after.NF, after.ZF};
    for (std::size_t i = 0; i < kRegisters.size(); ++i)
        d.registers[i] = a[i] != b[i];
    d.phase = before.phase != after.phase;
    d.halted = before.halted != after.halted;
    d.shiftOut = before.shiftOut != after.shiftOut;
    for (std::size_t i = 0; i < before.memory.size(); ++i)
        if (before.memory[i] != after.memory[i]) d.written.push_back(static_cast<std::uint16_t>(i));
    return d;
}

}  // namespace tavio
