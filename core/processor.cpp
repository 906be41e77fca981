#include "core/processor.h"

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "core/encoding.h"

using tavio::Condition;
using tavio::Group;
using tavio::OperandKind;
using tavio::ShiftCode;

CProcessor theProcessor;

CProcessor::CProcessor()
    : m_IR(0),
      m_MAR(0),
      m_PC(0),
      m_IX(0),
      m_ACC(0),
      m_ZF(0),
      m_NF(0),
      m_VF(0),
      m_CF(0),
      m_shiftOut(0),
      m_halted(0),
      m_phase(0),
      m_memory{} {}

CProcessor::~CProcessor() = default;

void CProcessor::Reset(int clearMemory) {
    m_ACC = m_IX = m_IR = m_PC = m_MAR = 0;
    m_CF = m_VF = m_NF = m_ZF = 0;
    m_phase = 0;
    m_halted = 0;
    if (clearMemory) std::memset(m_memory, 0, sizeof m_memory);
}

void CProcessor::SetRegister(RegisterSelector selector, int value) {
    const auto v = static_cast<std::uint8_t>(value);
    switch (selector) {
        case SelectACC: m_ACC = v; break;
        case SelectIR: m_IR = v; break;
        case SelectIX: m_IX = v; break;
        case SelectMAR: m_MAR = v; break;
        case SelectPC: m_PC = v; break;
        case SelectCF: m_CF = v; break;
        case SelectNF: m_NF = v; break;
        case SelectVF: m_VF = v; break;
        case SelectZF: m_ZF = v; break;
    }
}

// Runs the remaining phases of the current instruction; ends when m_phase is back at 0.
void CProcessor::StepInstruction() {
    switch (m_phase) {
        case 0: Phase0(); [[fallthrough]];
        case 1: Phase1(); [[fallthrough]];
        case 2:
            Phase2();
            if (m_halted || m_phase == 0) return;
            break;
        case 3: break;
        case 4: Phase4(); return;
        default: return;
    }
    Phase3();
    if (m_halted || m_phase == 0) return;
    Phase4();
}

std::uint64_t CProcessor::RunPhases(std::uint64_t n, const BreakpointSet* breaks) {
    if (m_phase > 4 && !m_halted) return n;
    std::uint64_t ran = 0;
    while (ran < n && !m_halted) {
        if (breaks && m_phase == 0 && breaks->test(m_PC)) break;
        RunPhase(m_phase);
        ++ran;
    }
    return ran;
}

std::uint64_t CProcessor::RunInstructions(std::uint64_t n) {
    std::uint64_t ran = 0;
    while (ran < n && !m_halted) {
        StepInstruction();
        ++ran;
    }
    return ran;
}

namespace {

using Byte = std::uint8_t;
using SByte = std::int8_t;

template <unsigned Op>
Byte& RegisterA(CProcessor& p) {
    if constexpr (tavio::RegisterBitOf(Op)) {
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
template <Group G>
inline void Execute(CProcessor& p, Byte& A, Byte b) {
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

// PC goes to MAR and then steps on. The compiler-only fence keeps the compiler from reusing the
// PC it loaded, so the step is one read-modify-write instruction: this runs in every instruction.
inline void StepPC(CProcessor& p) {
    p.m_MAR = p.m_PC;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ++p.m_PC;
}

// The operand fetch of every two-byte instruction.
inline void FetchOperandAddress(CProcessor& p) {
    StepPC(p);
    p.m_phase = 3;
}

template <Condition C>
constexpr bool Holds(const CProcessor& p) {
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

void Nothing(CProcessor&) {}

void FetchAddress(CProcessor& p) {  // P0, the same for every opcode
    StepPC(p);
    p.m_phase = 1;
}

void FetchOpcode(CProcessor& p) {  // P1, the same for every opcode
    p.m_IR = p.m_memory[p.m_MAR];
    p.m_phase = 2;
}

template <unsigned Op>
void P2(CProcessor& p) {
    constexpr Group g = tavio::GroupOf(Op);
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
        constexpr ShiftCode s = tavio::ShiftOf(Op);
        Byte& A = RegisterA<Op>(p);
        const Byte a = A;
        A = Shifted<s>(a, p.m_CF);
        p.m_shiftOut = static_cast<Byte>(a & (ShiftsRight<s>() ? 0x01 : 0x80));
        p.m_phase = 3;
    } else if constexpr (tavio::KindOf(tavio::ModeOf(Op)) == OperandKind::Register) {
        const Byte b = tavio::ModeOf(Op) == tavio::OperandMode::RegisterIX ? p.m_IX : p.m_ACC;
        Execute<g>(p, RegisterA<Op>(p), b);
        p.m_phase = 0;
    } else {
        FetchOperandAddress(p);
    }
}

template <unsigned Op>
void P3(CProcessor& p) {
    constexpr Group g = tavio::GroupOf(Op);
    constexpr OperandKind kind = tavio::KindOf(tavio::ModeOf(Op));
    if constexpr (g == Group::Control || g == Group::Carry || g == Group::Undefined) {
        p.m_phase = 4;
    } else if constexpr (g == Group::InOut) {
        p.m_phase = 0;
    } else if constexpr (g == Group::Branch) {
        if (Holds<tavio::ConditionOf(Op)>(p)) p.m_PC = p.m_memory[p.m_MAR];
        p.m_phase = 0;
    } else if constexpr (g == Group::Shift) {
        p.m_CF = p.m_shiftOut != 0;
        constexpr ShiftCode s = tavio::ShiftOf(Op);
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

template <unsigned Op>
void P4(CProcessor& p) {
    constexpr Group g = tavio::GroupOf(Op);
    if constexpr (g >= Group::LD) {
        // Bit 0 of the opcode alone chooses the area of the memory operand.
        Byte& m = p.m_memory[tavio::AreaBitOf(Op) ? CProcessor::kDataArea + p.m_MAR : p.m_MAR];
        if constexpr (g == Group::ST) {
            m = RegisterA<Op>(p);
        } else {
            Execute<g>(p, RegisterA<Op>(p), m);
        }
    }
    p.m_phase = 0;
}

// Opcodes that behave alike in a phase share one routine, so the table holds few distinct
// targets and the hot code stays small. Each function maps an opcode to the
// representative whose routine it uses in that phase.
constexpr unsigned SharedP2(unsigned op) {
    const Group g = tavio::GroupOf(static_cast<Byte>(op));
    if (IsOperation(g)) return (op & 6u) ? 0x30 : op;  // operand fetch, or the register mode
    if (g == Group::Control || g == Group::Carry) return op & 0xF8u;  // by bit 3 alone
    if (g == Group::InOut || g == Group::Undefined) return 0x10;      // only the next phase
    if (g == Group::Branch || g == Group::ST) return 0x30;            // operand fetch
    return op;                                                        // each shift its own
}

constexpr unsigned SharedP3(unsigned op) {
    const auto o = static_cast<Byte>(op);
    const Group g = tavio::GroupOf(o);
    if (g == Group::Control || g == Group::Carry || g == Group::Undefined) return 0x00;  // to P4
    if (g == Group::InOut) return 0x10;
    if (g == Group::Branch) return op;
    if (g == Group::Shift) {  // only the VF rule and the register differ
        const ShiftCode s = tavio::ShiftOf(o);
        return 0x40u | (op & 8u) | ((s == ShiftCode::SLA || s == ShiftCode::RLA) ? 1u : 0u);
    }
    // LD, ST and the operations: the immediate operand, or the effective address.
    const OperandKind kind = tavio::KindOf(tavio::ModeOf(o));
    if (kind == OperandKind::Immediate && IsOperation(g)) return op & ~1u;  // modes 2, 3 alike
    return kind == OperandKind::Indexed ? 0x76 : 0x74;                      // IX + d, or d
}

constexpr unsigned SharedP4(unsigned op) {
    // Groups 0 to 5 do nothing; the others depend on group, register and area bit only.
    return tavio::GroupOf(static_cast<Byte>(op)) < Group::LD ? 0x00 : op & ~6u;
}

using Row = std::array<CProcessor::PhaseRoutine, 256>;

template <std::size_t... Op>
constexpr Row MakeRowP2(std::index_sequence<Op...>) {
    return Row{&P2<SharedP2(Op)>...};
}
template <std::size_t... Op>
constexpr Row MakeRowP3(std::index_sequence<Op...>) {
    return Row{&P3<SharedP3(Op)>...};
}
template <std::size_t... Op>
constexpr Row MakeRowP4(std::index_sequence<Op...>) {
    return Row{&P4<SharedP4(Op)>...};
}

constexpr Row Uniform(CProcessor::PhaseRoutine f) {
    Row row{};
    row.fill(f);
    return row;
}

constexpr Row kRowP0 = Uniform(&FetchAddress);
constexpr Row kRowP1 = Uniform(&FetchOpcode);
constexpr Row kRowP2 = MakeRowP2(std::make_index_sequence<256>{});
constexpr Row kRowP3 = MakeRowP3(std::make_index_sequence<256>{});
constexpr Row kRowP4 = MakeRowP4(std::make_index_sequence<256>{});
constexpr Row kRowNone = Uniform(&Nothing);

}  // namespace

namespace {

constexpr std::array<const CProcessor::PhaseRoutine*, 256> MakePhaseTable() {
    std::array<const CProcessor::PhaseRoutine*, 256> table{};
    table.fill(kRowNone.data());
    table[0] = kRowP0.data();
    table[1] = kRowP1.data();
    table[2] = kRowP2.data();
    table[3] = kRowP3.data();
    table[4] = kRowP4.data();
    return table;
}

}  // namespace

// Rows for every value of m_phase, so dispatch needs no range test: 5 and above do nothing.
constinit const std::array<const CProcessor::PhaseRoutine*, 256> CProcessor::kPhaseTable =
    MakePhaseTable();
