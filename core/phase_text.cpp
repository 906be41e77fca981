#include "core/phase_text.h"

#include "core/encoding.h"
#include "core/text.h"

namespace tavio {

namespace {

std::string Hex(unsigned value) {
    return HexText(value & 0xFFu);
}

// The pieces of one phase's transfer. With `values`, operands read from memory show their
// value and the result follows " = ".
class Writer {
  public:
    Writer(const MachineState& before, const MachineState* after) : b(before), a(after) {}

    std::string Describe() const {
        const std::uint8_t op = b.phase <= 1 ? b.memory[b.MAR] : b.IR;
        switch (b.phase) {
            case 0: return Fetch();
            case 1:
                return "IR ← " +
                       (a ? "[" + Hex(b.MAR) + "] = " + Hex(a->IR) : std::string("[MAR]"));
            case 2: return Phase2(op);
            case 3: return Phase3(op);
            case 4: return Phase4(op);
            default: return {};
        }
    }

  private:
    const MachineState& b;
    const MachineState* a;  // null for the next-phase form

    static std::string None() { return "なし"; }

    std::string Fetch() const { return "MAR ← PC" + (a ? " = " + Hex(b.PC) : std::string()); }

    static const char* RegisterName(unsigned bit) { return bit ? "IX" : "ACC"; }
    std::uint8_t RegisterValue(const MachineState& s, unsigned bit) const {
        return bit ? s.IX : s.ACC;
    }

    // The byte P3 reads: program[MAR].
    std::string OperandByte() const { return a ? Hex(b.memory[b.MAR]) : std::string("[MAR]"); }
    // The memory operand of P4: the area by bit 0 of the opcode, at MAR.
    std::string MemoryOperand(std::uint8_t op) const {
        const std::string at = a ? Hex(b.MAR) : std::string("MAR");
        return AreaBitOf(op) ? "(" + at + ")" : "[" + at + "]";
    }

    // A ← A op x (CMP writes nothing), with the result when the values are known.
    std::string Operation(std::uint8_t op, const std::string& x) const {
        const Group g = GroupOf(op);
        const unsigned bit = RegisterBitOf(op);
        const std::string r = RegisterName(bit);
        std::string expression;
        switch (g) {
            case Group::LD: expression = x; break;
            case Group::SBC: expression = r + " - " + x + " - CF"; break;
            case Group::ADC: expression = r + " + " + x + " + CF"; break;
            case Group::SUB: expression = r + " - " + x; break;
            case Group::ADD: expression = r + " + " + x; break;
            case Group::EOR: expression = r + " EOR " + x; break;
            case Group::OR: expression = r + " OR " + x; break;
            case Group::AND: expression = r + " AND " + x; break;
            case Group::CMP: return "比較 " + r + " - " + x;
            case Group::Control:
            case Group::InOut:
            case Group::Carry:
            case Group::Branch:
            case Group::Shift:
            case Group::Undefined:
            case Group::ST: return None();
        }
        std::string text = r + " ← " + expression;
        if (a) text += " = " + Hex(RegisterValue(*a, bit));
        return text;
    }

    std::string Phase2(std::uint8_t op) const {
        const Group g = GroupOf(op);
        const unsigned bit = RegisterBitOf(op);
        switch (g) {
            case Group::Control: return bit ? "停止 (HLT)" : None();
            case Group::InOut:
            case Group::Undefined: return None();
            case Group::Carry: return bit ? "CF ← 1" : "CF ← 0";
            case Group::Branch:
            case Group::ST: return Fetch();
            case Group::Shift: {
                const std::string r = RegisterName(bit);
                std::string text = r + " ← " + std::string(kShiftMnemonics[op & 7u]) + " " + r;
                if (a) text += " = " + Hex(RegisterValue(*a, bit));
                return text;
            }
            case Group::LD:
            case Group::SBC:
            case Group::ADC:
            case Group::SUB:
            case Group::ADD:
            case Group::EOR:
            case Group::OR:
            case Group::AND:
            case Group::CMP:
                if (KindOf(ModeOf(op)) == OperandKind::Register)
                    return Operation(op, RegisterName(static_cast<unsigned>(ModeOf(op)) & 1u));
                return Fetch();
        }
        return None();
    }

    // P3 forms the effective address of a memory operand: d, or IX + d.
    std::string Address(std::uint8_t op) const {
        const bool indexed = KindOf(ModeOf(op)) == OperandKind::Indexed;
        std::string text = "MAR ← " + std::string(indexed ? "IX + " : "") + OperandByte();
        if (a && indexed) text += " = " + Hex(a->MAR);
        return text;
    }

    std::string Phase3(std::uint8_t op) const {
        const Group g = GroupOf(op);
        switch (g) {
            case Group::Control:
            case Group::InOut:
            case Group::Carry:
            case Group::Undefined: return None();
            case Group::Branch: {
                const std::string name(kConditionMnemonics[op & 15u]);
                if (!a) return "PC ← [MAR] (" + name + " 成立時)";
                if (a->PC != b.PC) return "PC ← " + OperandByte() + " (" + name + " 成立)";
                // A target equal to PC leaves it alone either way.
                return b.PC == b.memory[b.MAR] ? "PC = " + Hex(b.PC) : name + " 不成立";
            }
            case Group::Shift: {
                const std::string name(kShiftMnemonics[op & 7u]);
                if (!a) return "CF VF NF ZF ← " + name;
                return "CF=" + std::to_string(a->CF) + " VF=" + std::to_string(a->VF) +
                       " NF=" + std::to_string(a->NF) + " ZF=" + std::to_string(a->ZF);
            }
            case Group::ST: return Address(op);
            case Group::LD:
            case Group::SBC:
            case Group::ADC:
            case Group::SUB:
            case Group::ADD:
            case Group::EOR:
            case Group::OR:
            case Group::AND:
            case Group::CMP:
                if (KindOf(ModeOf(op)) == OperandKind::Immediate)
                    return Operation(op, OperandByte());
                return Address(op);
        }
        return None();
    }

    std::string Phase4(std::uint8_t op) const {
        const Group g = GroupOf(op);
        const unsigned bit = RegisterBitOf(op);
        switch (g) {
            case Group::Control:
            case Group::InOut:
            case Group::Carry:
            case Group::Branch:
            case Group::Shift:
            case Group::Undefined: return None();
            case Group::ST: {
                std::string text = MemoryOperand(op) + " ← " + RegisterName(bit);
                if (a) text += " = " + Hex(RegisterValue(b, bit));
                return text;
            }
            case Group::LD:
            case Group::SBC:
            case Group::ADC:
            case Group::SUB:
            case Group::ADD:
            case Group::EOR:
            case Group::OR:
            case Group::AND:
            case Group::CMP: return Operation(op, MemoryOperand(op));
        }
        return None();
    }
};

}  // namespace

std::string NextPhaseText(const CProcessor& cpu) {
    return Writer(MachineState::Of(cpu), nullptr).Describe();
}

std::string PhaseDoneText(const MachineState& before, const MachineState& after) {
    return Writer(before, &after).Describe();
}

}  // namespace tavio

namespace tavio {

std::string PhaseReferenceText(std::uint8_t opcode, unsigned phase) {
    const InstructionInfo info = Describe(opcode);
    if (phase >= info.phases) return {};
    CProcessor cpu;
    cpu.m_IR = opcode;
    cpu.m_memory[0] = opcode;  // P0 and P1 look at the byte at MAR
    cpu.m_phase = static_cast<std::uint8_t>(phase);
    std::string text = NextPhaseText(cpu);
    if (phase == 0 || (phase == 2 && info.bytes == 2)) text += "、PC ← PC + 1";
    return text;
}

}  // namespace tavio
