// Helpers shared by the core tests: a comparable snapshot of the processor and program loading.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>

#include "core/processor.h"

namespace tavio::test {

struct Snapshot {
    int phase, PC, MAR, IR, ACC, IX, CF, VF, NF, ZF, shiftOut, halted;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const CProcessor& p) {
    return {p.m_phase, p.m_PC, p.m_MAR, p.m_IR, p.m_ACC,      p.m_IX,
            p.m_CF,    p.m_VF, p.m_NF,  p.m_ZF, p.m_shiftOut, p.m_halted};
}

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    return os << std::hex << "{phase=" << s.phase << " PC=" << s.PC << " MAR=" << s.MAR
              << " IR=" << s.IR << " ACC=" << s.ACC << " IX=" << s.IX << " CF=" << s.CF
              << " VF=" << s.VF << " NF=" << s.NF << " ZF=" << s.ZF << " shift=" << s.shiftOut
              << " halted=" << s.halted << "}" << std::dec;
}

// Writes bytes into memory from index `at` on.
inline void Load(CProcessor& p, int at, std::initializer_list<int> bytes) {
    for (int b : bytes)
        p.m_memory[at++] = static_cast<std::uint8_t>(b);
}

// Runs Step(0) until the instruction ends (m_phase back at 0) and returns the phases it took;
// stops after 10 so a fault cannot loop for ever.
inline int RunInstructionByPhases(CProcessor& p) {
    int phases = 0;
    do {
        p.Step(0);
        ++phases;
    } while (p.m_phase != 0 && phases < 10);
    return phases;
}

}  // namespace tavio::test
