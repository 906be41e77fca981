// The phase templates: the one definition of what each phase of each instruction does.
//
// Every routine is a template on the opcode and on the state it acts on. The phase table of
// CProcessor (processor.cpp) instantiates them on CProcessor itself, one phase per call; the
// batch runner (batch.cpp) instantiates them on Registers, a copy of the state that lives in
// locals, and strings the phases of one opcode together into a whole-instruction handler.
// Both go through the same representatives (below), so both run the same code for an opcode.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/encoding.h"
#include "core/processor.h"

namespace tavio::phases {

using Byte = std::uint8_t;
using SByte = std::int8_t;

#define TAVIO_PHASE_INLINE [[gnu::always_inline]] inline

// The batch runner's state: the registers as locals, memory through a pointer. The same field
// names as CProcessor, so that one template serves both.
//
// PC is held in a full register whose low byte is the program counter: stepping it is one add,
// and the byte is taken only where it is used. Held as a byte, clang zero-extends it after
// every step, which puts two more instructions on the chain from one fetch to the next.
struct WidePC {
    unsigned value;
    constexpr operator Byte() const { return static_cast<Byte>(value); }
    constexpr WidePC& operator=(Byte b) {
        value = b;
        return *this;
    }
    constexpr WidePC& operator++() {
        ++value;
        return *this;
    }
};

#ifdef __clang__
using BatchPC = WidePC;
#else
using BatchPC = Byte;  // GCC steps a byte in a full register by itself
#endif

struct Registers {
    Byte m_IR, m_MAR;
    BatchPC m_PC;
    Byte m_IX, m_ACC, m_ZF, m_NF, m_VF, m_CF, m_shiftOut;
    std::int32_t m_halted;
    Byte m_phase;
    Byte* m_memory;

    constexpr void UpdateZN(int value) {
        const auto v = static_cast<Byte>(value);
        m_ZF = v == 0;
        m_NF = static_cast<Byte>(v >> 7);
    }
};

template <unsigned Op, class S>
TAVIO_PHASE_INLINE constexpr Byte& RegisterA(S& p) {
    if constexpr (RegisterBitOf(Op)) {
        return p.m_IX;
    } else {
        return p.m_ACC;
    }
}

constexpr SByte Signed(Byte v) {
    return static_cast<SByte>(v);
}

// The two-operand instructions of groups 6 to 0xF with A and the second operand b. b is a
// value, read before A is written, so ADD ACC,ACC uses the old ACC twice. VF is the signed
// overflow of the exact result. With a carry in, the result is reached in two steps; when both
// steps overflow, they overflow in opposite directions and the exact result is in range, so the
// two overflows combine by exclusive or.
template <Group G, class S>
TAVIO_PHASE_INLINE constexpr void Execute(S& p, Byte& A, Byte b) {
    if constexpr (G == Group::LD) {
        A = b;
    } else {
        const Byte a = A;
        SByte r;
        if constexpr (G == Group::ADC || G == Group::SBC) {
            const Byte c = p.m_CF;
            SByte t;
            bool o1, o2;
            if constexpr (G == Group::ADC) {
                o1 = __builtin_add_overflow(Signed(a), Signed(b), &t);
                o2 = __builtin_add_overflow(t, Signed(c), &r);
                p.m_CF = unsigned{a} + unsigned{b} + c > 255u;
            } else {
                o1 = __builtin_sub_overflow(Signed(a), Signed(b), &t);
                o2 = __builtin_sub_overflow(t, Signed(c), &r);
                p.m_CF = unsigned{a} < unsigned{b} + c;
            }
            p.m_VF = o1 != o2;
        } else if constexpr (G == Group::ADD) {
            p.m_VF = __builtin_add_overflow(Signed(a), Signed(b), &r);
        } else if constexpr (G == Group::SUB || G == Group::CMP) {
            p.m_VF = __builtin_sub_overflow(Signed(a), Signed(b), &r);
        } else {
            if constexpr (G == Group::EOR) {
                r = Signed(static_cast<Byte>(a ^ b));
            } else if constexpr (G == Group::OR) {
                r = Signed(static_cast<Byte>(a | b));
            } else {
                r = Signed(static_cast<Byte>(a & b));
            }
            p.m_VF = 0;
        }
        if constexpr (G != Group::CMP) A = static_cast<Byte>(r);
        p.UpdateZN(r);
    }
}

constexpr bool IsOperation(Group g) {
    return g >= Group::LD && g != Group::ST;
}

// PC goes to MAR and then steps on. On CProcessor, the compiler-only fence keeps the compiler
// from reusing the PC it loaded, so the step is one read-modify-write instruction: this runs in
// every instruction. Registers in locals need no fence.
template <class S>
TAVIO_PHASE_INLINE constexpr void StepPC(S& p) {
    p.m_MAR = p.m_PC;
    if constexpr (std::is_same_v<S, CProcessor>)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    ++p.m_PC;
}

// The operand fetch of every two-byte instruction.
template <class S>
TAVIO_PHASE_INLINE constexpr void FetchOperandAddress(S& p) {
    StepPC(p);
    p.m_phase = 3;
}

template <Condition C, class S>
TAVIO_PHASE_INLINE constexpr bool Holds(const S& p) {
    switch (C) {
        case Condition::BA: return true;
        case Condition::BNZ: return p.m_ZF == 0;
        case Condition::BZP: return p.m_NF == 0;
        case Condition::BP: return p.m_NF == 0 && p.m_ZF == 0;
        case Condition::BNI: return false;
        case Condition::BNC: return p.m_CF == 0;
        case Condition::BGE: return p.m_VF == p.m_NF;
        case Condition::BGT: return p.m_VF == p.m_NF && p.m_ZF == 0;
        case Condition::BVF: return p.m_VF == 1;
        case Condition::BZ: return p.m_ZF == 1;
        case Condition::BN: return p.m_NF == 1;
        case Condition::BZN: return p.m_NF == 1 || p.m_ZF == 1;
        case Condition::BNO: return false;
        case Condition::BC: return p.m_CF == 1;
        case Condition::BLT: return p.m_VF != p.m_NF;
        case Condition::BLE: return p.m_VF != p.m_NF || p.m_ZF == 1;
    }
    return false;
}

template <ShiftCode S>
constexpr Byte Shifted(Byte a, Byte cf) {
    switch (S) {
        case ShiftCode::SRA: return static_cast<Byte>((a >> 1) | (a & 0x80));
        case ShiftCode::SLA:
        case ShiftCode::SLL: return static_cast<Byte>(a << 1);
        case ShiftCode::SRL: return static_cast<Byte>(a >> 1);
        case ShiftCode::RRA: return static_cast<Byte>((a >> 1) | (cf << 7));
        case ShiftCode::RLA: return static_cast<Byte>((a << 1) | cf);
        case ShiftCode::RRL: return static_cast<Byte>((a >> 1) | (a << 7));
        case ShiftCode::RLL: return static_cast<Byte>((a << 1) | (a >> 7));
    }
    return a;
}

template <ShiftCode S>
constexpr bool ShiftsRight() {
    return S == ShiftCode::SRA || S == ShiftCode::SRL || S == ShiftCode::RRA || S == ShiftCode::RRL;
}

template <unsigned>
inline constexpr bool kNeverInstantiated = false;

// ---- The representatives ----
// Opcodes that act alike in a phase share one routine, so the table holds few distinct targets
// and the hot code stays small. The shared routine is the template instantiated for one opcode,
// the representative; SharedP2, SharedP3 and SharedP4 map every opcode to the representative
// whose routine it runs in that phase. The representatives that stand for other groups:

// P2 of every two-byte instruction (branches, ST, and LD and the operations with an immediate
// or memory operand): BA's, which fetches the operand address and goes on to P3.
inline constexpr unsigned kOperandFetch = 0x30;
// P2 of OUT, IN and group 5: OUT's, which only goes on to P3.
inline constexpr unsigned kOnToP3 = 0x10;
// P3 of NOP, HLT, RCF, SCF and group 5: NOP's, which only goes on to P4.
inline constexpr unsigned kOnToP4 = 0x00;
// P3 of OUT and IN: OUT's, which ends the instruction.
inline constexpr unsigned kInOutEnd = 0x10;
// P3 of every memory operand d (and of ST with modes 0 to 3): ST ACC,[d]'s, MAR = d.
inline constexpr unsigned kAddressD = 0x74;
// P3 of every memory operand IX+d: ST ACC,[IX+d]'s, MAR = IX + d.
inline constexpr unsigned kAddressIXd = 0x76;
// P4 of groups 0 to 5: NOP's, which ends the instruction.
inline constexpr unsigned kNoOperand = 0x00;

constexpr unsigned SharedP2(unsigned op) {
    const Group g = GroupOf(static_cast<Byte>(op));
    if (IsOperation(g)) return (op & 6u) ? kOperandFetch : op;        // or the register mode's own
    if (g == Group::Control || g == Group::Carry) return op & 0xF8u;  // by bit 3 alone
    if (g == Group::InOut || g == Group::Undefined) return kOnToP3;
    if (g == Group::Branch || g == Group::ST) return kOperandFetch;
    return op;  // each shift its own
}

constexpr unsigned SharedP3(unsigned op) {
    const auto o = static_cast<Byte>(op);
    const Group g = GroupOf(o);
    if (g == Group::Control || g == Group::Carry || g == Group::Undefined) return kOnToP4;
    if (g == Group::InOut) return kInOutEnd;
    if (g == Group::Branch) return op;
    if (g == Group::Shift) {  // only the VF rule and the register differ: SRA's or SLA's
        const ShiftCode s = ShiftOf(o);
        return 0x40u | (op & 8u) | ((s == ShiftCode::SLA || s == ShiftCode::RLA) ? 1u : 0u);
    }
    // LD, ST and the operations: the immediate operand (mode 2's serves mode 3), or the
    // effective address.
    const OperandKind kind = KindOf(ModeOf(o));
    if (kind == OperandKind::Immediate && IsOperation(g)) return op & ~1u;
    return kind == OperandKind::Indexed ? kAddressIXd : kAddressD;
}

constexpr unsigned SharedP4(unsigned op) {
    // Groups 6 to 0xF depend on group, register and area bit only: the routine instantiated for
    // the register mode with the same area bit (0 or 1, which itself ends at P2) serves them.
    return GroupOf(static_cast<Byte>(op)) < Group::LD ? kNoOperand : op & ~6u;
}

// ---- The phase routines ----
// Each acts on the opcode it is instantiated for, whatever m_IR holds, and sets m_phase.

template <class S>
TAVIO_PHASE_INLINE constexpr void FetchAddress(S& p) {  // P0, the same for every opcode
    StepPC(p);
    p.m_phase = 1;
}

template <class S>
TAVIO_PHASE_INLINE constexpr void FetchOpcode(S& p) {  // P1, the same for every opcode
    p.m_IR = p.m_memory[p.m_MAR];
    p.m_phase = 2;
}

template <unsigned Op, class S>
TAVIO_PHASE_INLINE constexpr void P2(S& p) {
    constexpr Group g = GroupOf(Op);
    if constexpr (g == Group::Control) {
        if constexpr ((Op & 8u) != 0) p.m_halted = 1;
        p.m_phase = 0;
    } else if constexpr (g == Group::InOut || g == Group::Undefined) {
        p.m_phase = 3;
    } else if constexpr (g == Group::Carry) {
        p.m_CF = (Op >> 3) & 1u;
        p.m_phase = 0;
    } else if constexpr (g == Group::Branch || g == Group::ST) {
        FetchOperandAddress(p);
    } else if constexpr (g == Group::Shift) {
        constexpr ShiftCode s = ShiftOf(Op);
        Byte& A = RegisterA<Op>(p);
        const Byte a = A;
        A = Shifted<s>(a, p.m_CF);
        p.m_shiftOut = static_cast<Byte>(a & (ShiftsRight<s>() ? 0x01 : 0x80));
        p.m_phase = 3;
    } else if constexpr (KindOf(ModeOf(Op)) == OperandKind::Register) {
        const Byte b = ModeOf(Op) == OperandMode::RegisterIX ? p.m_IX : p.m_ACC;
        Execute<g>(p, RegisterA<Op>(p), b);
        p.m_phase = 0;
    } else {
        static_assert(
            kNeverInstantiated<Op>,
            "P2 of a two-byte LD or operation is the operand fetch of kOperandFetch (BA), "
            "which SharedP2 maps it to");
    }
}

template <unsigned Op, class S>
TAVIO_PHASE_INLINE constexpr void P3(S& p) {
    constexpr Group g = GroupOf(Op);
    constexpr OperandKind kind = KindOf(ModeOf(Op));
    if constexpr (g == Group::Control || g == Group::Carry || g == Group::Undefined) {
        p.m_phase = 4;
    } else if constexpr (g == Group::InOut) {
        p.m_phase = 0;
    } else if constexpr (g == Group::Branch) {
        if (Holds<ConditionOf(Op)>(p)) p.m_PC = p.m_memory[p.m_MAR];
        p.m_phase = 0;
    } else if constexpr (g == Group::Shift) {
        p.m_CF = p.m_shiftOut != 0;
        constexpr ShiftCode s = ShiftOf(Op);
        p.m_VF = (s == ShiftCode::SLA || s == ShiftCode::RLA) ? p.m_CF : 0;
        p.UpdateZN(RegisterA<Op>(p));
        p.m_phase = 0;
    } else if constexpr (IsOperation(g) && kind == OperandKind::Immediate) {
        Execute<g>(p, RegisterA<Op>(p), p.m_memory[p.m_MAR]);
        p.m_phase = 0;
    } else {
        // The effective address: d, or (IX + d) mod 256 for the index-relative modes.
        const Byte d = p.m_memory[p.m_MAR];
        if constexpr (kind == OperandKind::Indexed) {
            p.m_MAR = static_cast<Byte>(p.m_IX + d);
        } else {
            p.m_MAR = d;
        }
        p.m_phase = 4;
    }
}

template <unsigned Op, class S>
TAVIO_PHASE_INLINE constexpr void P4(S& p) {
    constexpr Group g = GroupOf(Op);
    if constexpr (g >= Group::LD) {
        // Bit 0 of the opcode alone chooses the area of the memory operand.
        Byte& m = p.m_memory[AreaBitOf(Op) ? CProcessor::kDataArea + p.m_MAR : p.m_MAR];
        if constexpr (g == Group::ST) {
            m = RegisterA<Op>(p);
        } else {
            Execute<g>(p, RegisterA<Op>(p), m);
        }
    }
    p.m_phase = 0;
}

// The phase that m_phase names, of opcode Op, through the routine the table holds for it.
template <unsigned Op, class S>
TAVIO_PHASE_INLINE constexpr void PhaseOf(S& p) {
    switch (p.m_phase) {
        case 0: FetchAddress(p); break;
        case 1: FetchOpcode(p); break;
        case 2: P2<SharedP2(Op)>(p); break;
        case 3: P3<SharedP3(Op)>(p); break;
        case 4: P4<SharedP4(Op)>(p); break;
        default: break;
    }
}

// A whole instruction of opcode Op from phase 0, its phases one after the other as the table
// runs them. The phase stores are constants, so the tests between phases fold away.
template <unsigned Op, class S>
TAVIO_PHASE_INLINE constexpr void WholeInstruction(S& p) {
    FetchAddress(p);
    FetchOpcode(p);
    P2<SharedP2(Op)>(p);
    if (p.m_phase == 3) P3<SharedP3(Op)>(p);
    if (p.m_phase == 4) P4<SharedP4(Op)>(p);
}

// What one instruction of an opcode takes, found by running its routines at compile time.
struct Shape {
    unsigned phases;  // phases from P0 until m_phase is back at 0
    unsigned bytes;   // how far PC moves (a taken branch lands where the untaken one would)
    bool halts;
};

template <unsigned Op>
constexpr Shape ShapeOf() {
    Byte memory[CProcessor::kMemorySize]{};
    memory[0x10] = static_cast<Byte>(Op);
    memory[0x11] = 0x12;
    Registers s{};
    s.m_memory = memory;
    s.m_PC = 0x10;
    unsigned phases = 0;
    do {
        PhaseOf<Op>(s);
        ++phases;
    } while (s.m_phase != 0 && phases < 8);
    return {phases, static_cast<unsigned>(Byte{s.m_PC} - 0x10), s.m_halted != 0};
}

template <std::size_t... Op>
constexpr std::array<Shape, 256> MakeShapes(std::index_sequence<Op...>) {
    return {ShapeOf<Op>()...};
}

inline constexpr std::array<Shape, 256> kShapes = MakeShapes(std::make_index_sequence<256>{});

// The encoding's bytes and phases columns are what the routines do: the first opcode where
// they differ, or 256.
constexpr unsigned FirstShapeDisagreement() {
    for (unsigned op = 0; op < 256; ++op) {
        const InstructionInfo info = Describe(static_cast<Byte>(op));
        if (info.phases != kShapes[op].phases || info.bytes != kShapes[op].bytes) return op;
    }
    return 256;
}
static_assert(FirstShapeDisagreement() == 256,
              "the bytes or phases that Describe() gives an opcode differ from what its phase "
              "routines take");
static_assert(kShapes[0x08].halts && !kShapes[0x00].halts, "HLT halts, NOP does not");

}  // namespace tavio::phases
