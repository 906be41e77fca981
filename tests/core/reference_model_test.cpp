// The table-driven core against a second, plain model of the same instruction cycle, written
// as a switch on the phase, from random start states. The seed is printed so that a failure
// can be replayed with TAVIO_SEED=<seed>.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "core_test_support.h"

namespace tavio::test {
namespace {

// Registers are plain ints here, so each result that can leave the range 00 to FF has to be masked
// by hand.
struct Model {
    // FromProcessor fills these by position, so their order must match its initializer list.
    int IR, MAR, PC, IX, ACC, ZF, NF, VF, CF, shiftOut, halted, phase;
    std::uint8_t mem[512];

    // Returns a reference, so callers can both read and assign the register that bit 3 selects.
    int& A(int op) { return (op & 8) ? IX : ACC; }
    void ZN(int v) {
        ZF = (v & 0xFF) == 0;
        NF = (v >> 7) & 1;
    }

    // r is computed from signed operands for VF, while CF comes from the unsigned ones. For 80 -
    // 01 without carry, r is -129: VF is 1, the stored byte is 7F and CF is 0. b is passed by
    // value, so it keeps its value even when it came from the register that a refers to.
    void Alu(int group, int& a, int b) {
        const int sa = static_cast<std::int8_t>(a), sb = static_cast<std::int8_t>(b);
        int r = 0;
        switch (group) {
            // A load returns at once and leaves all flags as they were.
            case 6: a = b; return;
            case 8:
                // r must be taken before the next line overwrites the incoming CF.
                r = sa - sb - CF;
                CF = a - b - CF < 0;
                break;
            case 9:
                r = sa + sb + CF;
                CF = a + b + CF > 255;
                break;
            case 10: r = sa - sb; break;
            case 11: r = sa + sb; break;
            case 12: r = a ^ b; break;
            case 13: r = a | b; break;
            case 14: r = a & b; break;
            case 15: r = sa - sb; break;
        }
        // The logic groups work on unsigned values, where 80 OR 00 is 128 and would look like an
        // overflow, so VF is forced to 0 for them.
        VF = group >= 12 && group <= 14 ? 0 : (r < -128 || r > 127);
        // Group 15 compares: it sets the flags from r but leaves the register alone.
        if (group != 15) a = r & 0xFF;
        ZN(r);
    }

    bool Condition(int code) const {
        switch (code) {
            case 0: return true;
            case 1: return !ZF;
            case 2: return !NF;
            case 3: return !NF && !ZF;
            case 5: return !CF;
            case 6: return VF == NF;
            case 7: return VF == NF && !ZF;
            case 8: return VF;
            case 9: return ZF;
            case 10: return NF;
            case 11: return NF || ZF;
            case 13: return CF;
            case 14: return VF != NF;
            case 15: return VF != NF || ZF;
            // Codes 4 and 12 end here, so those branches are never taken.
            default: return false;
        }
    }

    // Runs one phase and sets the number of the next; 0 means the instruction is finished. A phase
    // above 4 changes nothing.
    void Phase() {
        const int g = IR >> 4, mode = IR & 7;
        const bool operation = g == 6 || g >= 8;
        switch (phase) {
            case 0:
                MAR = PC;
                PC = (PC + 1) & 0xFF;
                phase = 1;
                break;
            case 1:
                IR = mem[MAR];
                phase = 2;
                break;
            case 2:
                if (g == 0) {
                    if (IR & 8) halted = 1;
                    phase = 0;
                } else if (g == 2) {
                    CF = (IR >> 3) & 1;
                    phase = 0;
                } else if (g == 4) {
                    int& a = A(IR);
                    // The old value is still needed after the switch, to find the bit that was
                    // shifted out.
                    const int old = a;
                    switch (IR & 7) {
                        case 0: a = (old >> 1) | (old & 0x80); break;
                        case 1:
                        case 3: a = (old << 1) & 0xFF; break;
                        case 2: a = old >> 1; break;
                        case 4: a = (old >> 1) | (CF << 7); break;
                        case 5: a = ((old << 1) & 0xFF) | CF; break;
                        case 6: a = (old >> 1) | ((old & 1) << 7); break;
                        case 7: a = ((old << 1) & 0xFF) | (old >> 7); break;
                    }
                    // Even codes shift right and lose bit 0, odd codes shift left and lose bit 7.
                    // CF keeps its old value until phase 3.
                    shiftOut = (IR & 7) % 2 == 0 ? old & 0x01 : old & 0x80;
                    phase = 3;
                } else if (g == 1 || g == 5) {
                    phase = 3;
                } else if (operation && mode < 2) {
                    Alu(g, A(IR), mode ? IX : ACC);
                    phase = 0;
                } else {
                    MAR = PC;
                    PC = (PC + 1) & 0xFF;
                    phase = 3;
                }
                break;
            case 3: {
                const int d = mem[MAR];
                if (g == 1) {
                    phase = 0;
                } else if (g == 3) {
                    if (Condition(IR & 15)) PC = d;
                    phase = 0;
                } else if (g == 4) {
                    CF = shiftOut != 0;
                    VF = ((IR & 7) == 1 || (IR & 7) == 5) ? CF : 0;
                    ZN(A(IR));
                    phase = 0;
                } else if (operation && (mode == 2 || mode == 3)) {
                    Alu(g, A(IR), d);
                    phase = 0;
                } else if (g == 0 || g == 2 || g == 5) {
                    // Groups 0 and 2 normally finish in phase 2, so they get here only when IR was
                    // changed between phases.
                    phase = 4;
                } else {
                    // Indexed addresses wrap within 8 bits: IX 90 plus 80 gives 10.
                    MAR = mode >= 6 ? (IX + d) & 0xFF : d;
                    phase = 4;
                }
                break;
            }
            case 4: {
                // Bit 0 of IR selects the data half, which starts at 0x100.
                std::uint8_t& m = mem[(IR & 1) ? 0x100 + MAR : MAR];
                if (g == 7) {
                    m = static_cast<std::uint8_t>(A(IR));
                } else if (g >= 6) {
                    int b = m;
                    Alu(g, A(IR), b);
                }
                phase = 0;
                break;
            }
            default: break;
        }
    }

    void Step(int whole) {
        if (halted) return;
        if (!whole) {
            Phase();
            return;
        }
        // Phase does nothing above 4, so without this return the loop below would never end.
        if (phase > 4) return;
        if (phase == 4) {
            Phase();
            return;
        }
        // Run to the end of the instruction, never starting the next fetch.
        do {
            Phase();
        } while (phase != 0 && !halted);
    }
};

Model FromProcessor(const CProcessor& p) {
    Model m{p.m_IR, p.m_MAR, p.m_PC,       p.m_IX,     p.m_ACC,   p.m_ZF, p.m_NF,
            p.m_VF, p.m_CF,  p.m_shiftOut, p.m_halted, p.m_phase, {}};
    std::memcpy(m.mem, p.m_memory, sizeof m.mem);
    return m;
}

TEST(ReferenceModel, RandomStatesAgreeAfterEveryStep) {
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 20000; ++round) {
        CProcessor p = RandomState(rng);
        Model m = FromProcessor(p);

        for (int step = 0; step < 12; ++step) {
            const int whole = static_cast<int>(rng() % 3 == 0);
            // Both sides get the same edit, which also reaches pairs of opcode and phase that no
            // normal fetch produces.
            if (rng() % 8 == 0) {  // an edit between phases, as the panel makes them
                const auto ir = static_cast<std::uint8_t>(rng() & 0xFF);
                p.m_IR = ir;
                m.IR = ir;
            }
            p.Step(whole);
            m.Step(whole);
            const Model got = FromProcessor(p);
            ASSERT_EQ(Take(p), (Snapshot{m.phase, m.PC, m.MAR, m.IR, m.ACC, m.IX, m.CF, m.VF, m.NF,
                                         m.ZF, m.shiftOut, m.halted}))
                << "seed " << seed << " round " << round << " step " << step;
            // Snapshot does not hold memory, so a stray write would show only here.
            ASSERT_EQ(std::memcmp(got.mem, m.mem, sizeof m.mem), 0)
                << "seed " << seed << " round " << round << " step " << step;
        }
    }
}

}  // namespace
}  // namespace tavio::test
