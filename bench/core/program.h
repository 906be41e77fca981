// The benchmark's program: an endless mix of loops, arithmetic in several operand modes,
// a store, shifts and taken and untaken branches.
#pragma once

#include <cstdint>

#include "core/processor.h"

namespace tavio::bench {

inline constexpr std::uint8_t kMixedProgram[] = {
    0x62, 0x00,  // 00 LD  ACC,00
    0x6A, 0x10,  // 02 LD  IX ,10
    0xB7, 0x70,  // 04 ADD ACC,(IX+70)
    0x95, 0x20,  // 06 ADC ACC,(20)
    0x41,        // 08 SLA ACC
    0xC1,        // 09 EOR ACC,IX
    0x77, 0x80,  // 0A ST  ACC,(IX+80)
    0xF2, 0x55,  // 0C CMP ACC,55
    0x3E, 0x12,  // 0E BLT 12
    0x46,        // 10 RRL ACC
    0x00,        // 11 NOP
    0xAA, 0x01,  // 12 SUB IX ,01
    0x31, 0x04,  // 14 BNZ 04
    0x30, 0x00,  // 16 BA  00
};

inline void LoadMixedProgram(CProcessor& p) {
    p.Reset(1);
    for (unsigned i = 0; i < sizeof kMixedProgram; ++i)
        p.m_memory[i] = kMixedProgram[i];
    for (unsigned i = 0; i < 256; ++i)
        p.m_memory[0x100 + i] = static_cast<std::uint8_t>(i * 37);
}

}  // namespace tavio::bench
