#include "core/listing.h"

#include <array>

#include "core/encoding.h"
#include "core/processor.h"
#include "core/text.h"

namespace tavio {

namespace {

constexpr unsigned kMemorySize = CProcessor::kMemorySize;
constexpr std::string_view kHeader =
    "*** TAVIO Assembler\n*** Disassembled by TAVIO Emulator Ver.1.10\n\n";

enum class Operands : std::uint8_t {
    None,
    Target,         // a branch: the second byte
    ShiftRegister,  // ACC or IX
    RegisterPair,   // the register, a comma and the operand of the operand mode
};

// One opcode as the listing shows it.
struct ListingRow {
    unsigned bytes;             // 1, 2; 0 for the 0x0F that ends the walk
    std::string_view mnemonic;  // empty for the opcodes that have no instruction
    Operands operands;
};

// The listing's own rules live here: group 5 and the stores in operand modes 0 to 3 have no
// instruction, no mnemonic and the length of their operand mode. The mnemonics of real
// instructions are the encoding's.
constexpr ListingRow RowOf(std::uint8_t op) {
    const InstructionInfo info = Describe(op);
    const unsigned modeBytes = FormOf(info.mode).bytes;
    switch (FamilyOf(info.group)) {
        case Family::Control:
        case Family::InOut:
        case Family::Carry: return {op == 0x0F ? 0u : 1u, info.mnemonic, Operands::None};
        case Family::Branch: return {2, info.mnemonic, Operands::Target};
        case Family::Shift: return {1, info.mnemonic, Operands::ShiftRegister};
        case Family::Undefined: return {modeBytes, {}, Operands::RegisterPair};
        case Family::Store:
            // Only the memory modes 4 to 7 store; modes 0 to 3 have no instruction.
            return {modeBytes, (op & 4u) != 0 ? info.mnemonic : std::string_view{},
                    Operands::RegisterPair};
        case Family::Load:
        case Family::Operation: return {modeBytes, info.mnemonic, Operands::RegisterPair};
    }
    return {1, {}, Operands::None};
}

constexpr std::array<ListingRow, 256> kRows = [] {
    std::array<ListingRow, 256> rows{};
    for (unsigned op = 0; op < 256; ++op)
        rows[op] = RowOf(static_cast<std::uint8_t>(op));
    return rows;
}();

static_assert(kRows[0x0F].bytes == 0 && kRows[0x52].bytes == 2 && kRows[0x50].bytes == 1);
static_assert(kRows[0x70].bytes == 1 && kRows[0x7B].bytes == 2 && kRows[0x74].mnemonic == "ST");
static_assert(kRows[0x73].mnemonic.empty() && kRows[0x78].mnemonic.empty());

void AppendHex2(std::string& out, unsigned value) {
    AppendHex(out, value & 0xFFu);
}

// "%2.2X": at least two digits; indices up to 0x200 have at most three.
void AppendAddress(std::string& out, unsigned index) {
    AppendHex(out, index);
}

// The second operand of a register pair: the operand mode's form with d filled in.
void AppendOperand(std::string& out, std::uint8_t op, std::uint8_t second) {
    const OperandForm& form = FormOf(ModeOf(op));
    out += form.before;
    if (form.kind != OperandKind::Register) AppendHex2(out, second);
    out += form.after;
}

// One instruction line without its line end.
void AppendLine(std::string& out, unsigned index, std::uint8_t op, std::uint8_t second) {
    const ListingRow& row = kRows[op];
    const bool twoBytes = row.bytes == 2;

    AppendAddress(out, index);
    out += " :   ";
    AppendHex2(out, op);
    if (twoBytes) {
        out += ' ';
        AppendHex2(out, second);
        out += "      ";
    } else {
        out += "         ";
    }

    // Padded to three columns when operands follow, so "IN" alone ends its line.
    out += row.mnemonic;
    if (!row.mnemonic.empty() && row.operands != Operands::None) {
        out.append(3 - row.mnemonic.size(), ' ');
    }

    const unsigned registerBit = RegisterBitOf(op);
    switch (row.operands) {
        case Operands::None: break;
        case Operands::Target:
            out += "      ";
            AppendHex2(out, second);
            break;
        case Operands::ShiftRegister:
            out += "      ";
            out += kRegisterNames[registerBit];
            break;
        case Operands::RegisterPair:
            out += "      ";
            out += registerBit == 1 ? "IX " : "ACC";
            out += ",   ";
            AppendOperand(out, op, second);
            break;
    }
}

}  // namespace

unsigned ListingLength(std::uint8_t opcode) {
    return kRows[opcode].bytes;
}

std::string_view ListingMnemonic(std::uint8_t opcode) {
    return kRows[opcode].mnemonic;
}

CString DisassembleMemory(const std::uint8_t* memory) {
    CString out;
    out.reserve(kHeader.size() + 48 * (kMemorySize + 1));
    out += kHeader;
    unsigned i = 0;
    while (i < kMemorySize && memory[i] != 0x0F) {
        const std::uint8_t op = memory[i];
        const unsigned bytes = kRows[op].bytes;
        const std::uint8_t second = bytes == 2 && i + 1 < kMemorySize ? memory[i + 1] : 0;
        AppendLine(out, i, op, second);
        out += '\n';
        i += bytes;
    }
    // The closing line: the 0x0F that ended the walk, or the end of memory.
    AppendLine(out, i < kMemorySize ? i : kMemorySize, 0x0F, 0);
    return out;
}

std::string InstructionText(std::uint8_t opcode, std::uint8_t operand) {
    const ListingRow& row = kRows[opcode];
    std::string out(row.mnemonic);
    const unsigned registerBit = RegisterBitOf(opcode);
    switch (row.operands) {
        case Operands::None: break;
        case Operands::Target:
            out += ' ';
            AppendHex2(out, operand);
            break;
        case Operands::ShiftRegister:
            out += ' ';
            out += kRegisterNames[registerBit];
            break;
        case Operands::RegisterPair:
            if (!out.empty()) out += ' ';
            out += kRegisterNames[registerBit];
            out += ", ";
            AppendOperand(out, opcode, operand);
            break;
    }
    return out;
}

}  // namespace tavio

CString CProcessor::Disassemble() const {
    return tavio::DisassembleMemory(m_memory);
}
