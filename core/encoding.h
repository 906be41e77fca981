// The TAVIO instruction encoding, defined once: the phase tables of the processor, the
// disassembly listing and the assembler all read it.
//
// An opcode is group x 16 + register bit x 8 + low three bits. The high nibble is the group.
// Groups 0, 1, 2 use bit 3 to pick one of their two instructions; group 3 uses bits 3-0 as the
// branch condition; group 4 uses bit 3 as the register bit and bits 2-0 as the shift code;
// group 5 has no instruction; groups 6 to 0xF use bit 3 as the register bit and bits 2-0 as the
// operand mode.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavio {

enum class Group : std::uint8_t {
    Control = 0x0,    // NOP (bit 3 = 0), HLT (bit 3 = 1)
    InOut = 0x1,      // OUT, IN
    Carry = 0x2,      // RCF, SCF
    Branch = 0x3,     // sixteen conditional branches
    Shift = 0x4,      // eight shifts and rotates
    Undefined = 0x5,  // no instruction: only the fetch has an effect
    LD = 0x6,
    ST = 0x7,
    SBC = 0x8,
    ADC = 0x9,
    SUB = 0xA,
    ADD = 0xB,
    EOR = 0xC,
    OR = 0xD,
    AND = 0xE,
    CMP = 0xF,
};

// Operand modes of groups 6 to 0xF. Bits 2-1 give the kind, bit 0 the memory area.
enum class OperandMode : std::uint8_t {
    RegisterACC = 0,   // ACC
    RegisterIX = 1,    // IX
    Immediate = 2,     // d
    Immediate2 = 3,    // d (same as mode 2)
    AbsProgram = 4,    // [d]
    AbsData = 5,       // (d)
    IndexProgram = 6,  // [IX+d]
    IndexData = 7,     // (IX+d)
};

enum class OperandKind : std::uint8_t { Register = 0, Immediate = 1, Absolute = 2, Indexed = 3 };

// The memory area an operand reaches: indices 000-0FF are the program area, 100-1FF the data
// area. Registers and immediates reach none.
enum class Area : std::uint8_t { None, Program, Data };

// One operand mode as the listing writes it and the assembler reads it. d stands for the
// second instruction byte, two hexadecimal digits.
struct OperandForm {
    std::string_view notation;  // "ACC", "IX", "d", "[d]", "(d)", "[IX+d]", "(IX+d)"
    std::string_view before;    // the text before d; a register form is all before
    std::string_view after;     // the text after d
    OperandKind kind;
    Area area;
    unsigned bytes;  // the instruction's length with this operand: 1 or 2
};

// Indexed by operand mode (bits 2-0 of the opcode).
inline constexpr std::array<OperandForm, 8> kOperandForms = {{
    {"ACC", "ACC", "", OperandKind::Register, Area::None, 1},
    {"IX", "IX", "", OperandKind::Register, Area::None, 1},
    {"d", "", "", OperandKind::Immediate, Area::None, 2},
    {"d", "", "", OperandKind::Immediate, Area::None, 2},
    {"[d]", "[", "]", OperandKind::Absolute, Area::Program, 2},
    {"(d)", "(", ")", OperandKind::Absolute, Area::Data, 2},
    {"[IX+d]", "[IX+", "]", OperandKind::Indexed, Area::Program, 2},
    {"(IX+d)", "(IX+", ")", OperandKind::Indexed, Area::Data, 2},
}};

constexpr const OperandForm& FormOf(OperandMode m) {
    return kOperandForms[static_cast<unsigned>(m)];
}

enum class Condition : std::uint8_t {
    BA,
    BNZ,
    BZP,
    BP,
    BNI,
    BNC,
    BGE,
    BGT,
    BVF,
    BZ,
    BN,
    BZN,
    BNO,
    BC,
    BLT,
    BLE
};

enum class ShiftCode : std::uint8_t { SRA, SLA, SRL, SLL, RRA, RLA, RRL, RLL };

constexpr Group GroupOf(std::uint8_t op) {
    return static_cast<Group>(op >> 4);
}

// The groups by what their instructions are like: 0 to 5 each its own, LD, ST, and the eight
// operations of groups 8 to 0xF, which differ only in their arithmetic.
enum class Family : std::uint8_t {
    Control,
    InOut,
    Carry,
    Branch,
    Shift,
    Undefined,
    Load,
    Store,
    Operation
};
constexpr Family FamilyOf(Group g) {
    return g >= Group::SBC ? Family::Operation : static_cast<Family>(static_cast<unsigned>(g));
}
// 0: the instruction's register is ACC, 1: IX.
constexpr unsigned RegisterBitOf(std::uint8_t op) {
    return (op >> 3) & 1u;
}
constexpr OperandMode ModeOf(std::uint8_t op) {
    return static_cast<OperandMode>(op & 7u);
}
constexpr OperandKind KindOf(OperandMode m) {
    return static_cast<OperandKind>(static_cast<unsigned>(m) >> 1);
}
// 1: the memory operand is in the data area (written with parentheses), 0: the program area.
constexpr unsigned AreaBitOf(std::uint8_t op) {
    return op & 1u;
}
constexpr Condition ConditionOf(std::uint8_t op) {
    return static_cast<Condition>(op & 15u);
}
constexpr ShiftCode ShiftOf(std::uint8_t op) {
    return static_cast<ShiftCode>(op & 7u);
}

// The table agrees with the bit fields: bits 2-1 give the kind, bit 0 the area of a memory
// operand.
static_assert([] {
    for (unsigned m = 0; m < 8; ++m) {
        const OperandForm& f = kOperandForms[m];
        if (f.kind != KindOf(static_cast<OperandMode>(m))) return false;
        const bool memory = f.kind == OperandKind::Absolute || f.kind == OperandKind::Indexed;
        const Area area = !memory ? Area::None : (m & 1u) != 0 ? Area::Data : Area::Program;
        if (f.area != area || f.bytes != (f.kind == OperandKind::Register ? 1u : 2u)) return false;
    }
    return true;
}());

// Mnemonics without column padding.
inline constexpr std::array<std::string_view, 16> kConditionMnemonics = {
    "BA",  "BNZ", "BZP", "BP",  "BNI", "BNC", "BGE", "BGT",
    "BVF", "BZ",  "BN",  "BZN", "BNO", "BC",  "BLT", "BLE"};
inline constexpr std::array<std::string_view, 8> kShiftMnemonics = {"SRA", "SLA", "SRL", "SLL",
                                                                    "RRA", "RLA", "RRL", "RLL"};
// Groups 6 to 0xF, indexed by group; groups 0 to 5 have per-instruction names below.
inline constexpr std::array<std::string_view, 16> kOperationMnemonics = {
    "", "", "", "", "", "", "LD", "ST", "SBC", "ADC", "SUB", "ADD", "EOR", "OR", "AND", "CMP"};
inline constexpr std::array<std::string_view, 2> kRegisterNames = {"ACC", "IX"};

// What executing an opcode takes and does, as the processor runs it.
struct InstructionInfo {
    Group group;
    unsigned registerBit;  // groups 4 and 6 to 0xF
    OperandMode mode;      // groups 6 to 0xF
    unsigned bytes;        // 1 or 2
    unsigned phases;       // 3, 4 or 5 (P0 to P2, P3 or P4)
    std::string_view mnemonic;
};

constexpr InstructionInfo Describe(std::uint8_t op) {
    const Group g = GroupOf(op);
    const unsigned bit3 = RegisterBitOf(op);
    const OperandMode mode = ModeOf(op);
    InstructionInfo info{g, bit3, mode, 1, 3, {}};
    switch (FamilyOf(g)) {
        case Family::Control: info.mnemonic = bit3 ? "HLT" : "NOP"; break;
        case Family::InOut:
            info.mnemonic = bit3 ? "IN" : "OUT";
            info.phases = 4;
            break;
        case Family::Carry: info.mnemonic = bit3 ? "SCF" : "RCF"; break;
        case Family::Branch:
            info.mnemonic = kConditionMnemonics[op & 15u];
            info.bytes = 2;
            info.phases = 4;
            break;
        case Family::Shift:
            info.mnemonic = kShiftMnemonics[op & 7u];
            info.phases = 4;
            break;
        case Family::Undefined: info.phases = 5; break;
        case Family::Store:
            info.mnemonic = kOperationMnemonics[op >> 4];
            info.bytes = 2;
            info.phases = 5;
            break;
        case Family::Load:
        case Family::Operation:
            info.mnemonic = kOperationMnemonics[op >> 4];
            info.bytes = FormOf(mode).bytes;
            switch (FormOf(mode).kind) {
                case OperandKind::Register: break;
                case OperandKind::Immediate: info.phases = 4; break;
                case OperandKind::Absolute:
                case OperandKind::Indexed: info.phases = 5; break;
            }
            break;
    }
    return info;
}

}  // namespace tavio
