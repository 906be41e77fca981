// Helpers shared by the core tests: a comparable snapshot of the processor and program loading.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/processor.h"
#include "core/registers.h"
#include "tests/test_seed.h"

namespace tavio::test {

// A processor in any state it can be left in: all 512 bytes, registers and flags random, the
// shift latch often 0, now and then halted, and now and then a phase above 4.
inline CProcessor RandomState(std::mt19937& rng) {
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    auto bit = [&] { return static_cast<std::uint8_t>(rng() & 1); };
    CProcessor p;
    for (auto& b : p.m_memory)
        b = byte();
    p.m_IR = byte();
    p.m_MAR = byte();
    p.m_PC = byte();
    p.m_IX = byte();
    p.m_ACC = byte();
    p.m_ZF = bit();
    p.m_NF = bit();
    p.m_VF = bit();
    p.m_CF = bit();
    p.m_shiftOut = (rng() % 3 == 0) ? 0 : byte();
    p.m_halted = (rng() % 40 == 0) ? 1 : 0;
    const auto r = static_cast<unsigned>(rng() % 100);
    p.m_phase = static_cast<std::uint8_t>(r < 97 ? r % 5 : 5 + rng() % 251);
    return p;
}

// The processor but its memory: the phase, the registers and flags of kRegisters, the shift
// latch and the halted state.
struct Snapshot {
    int phase = 0;
    std::array<int, kRegisters.size()> registers{};  // by index into kRegisters
    int shiftOut = 0, halted = 0;

    Snapshot() = default;
    // The phase, the registers in the order of kRegisters (PC MAR IR ACC IX CF VF NF ZF), the
    // shift latch and the halted state.
    template <class... T>
    requires(sizeof...(T) == kRegisters.size() + 2) Snapshot(int phaseValue, T... rest)
        : phase(phaseValue) {
        const int values[] = {static_cast<int>(rest)...};
        std::copy_n(values, registers.size(), registers.begin());
        shiftOut = values[registers.size()];
        halted = values[registers.size() + 1];
    }

    // The register or flag named `name` ("PC", "CF", ...).
    int& operator[](std::string_view name) {
        const RegisterInfo* r = FindRegister(name);
        if (!r) throw std::out_of_range("no register " + std::string(name));
        return registers[static_cast<std::size_t>(r - kRegisters.data())];
    }

    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const CProcessor& p) {
    Snapshot s;
    s.phase = p.m_phase;
    for (std::size_t i = 0; i < kRegisters.size(); ++i)
        s.registers[i] = p.*kRegisters[i].field;
    s.shiftOut = p.m_shiftOut;
    s.halted = p.m_halted;
    return s;
}

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    os << std::hex << "{phase=" << s.phase;
    for (std::size_t i = 0; i < kRegisters.size(); ++i)
        os << " " << kRegisters[i].name << "=" << s.registers[i];
    return os << " shift=" << s.shiftOut << " halted=" << s.halted << "}" << std::dec;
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
