#include "core/phase_text.h"

#include <array>

#include "core/encoding.h"
#include "core/text.h"

namespace tavio {

namespace {

// What a text is asked for: the instruction's name, its form, its meaning, its flags, or the
// words of one of its own phases (P2 to P4; P0 and P1 are every instruction's).
enum class Ask : std::uint8_t { Name, Form, Meaning, Flags, P2, P3, P4 };

// The instruction and, for the words of a phase, the states around it: `b` before the phase
// (or the state the next phase starts from), `a` after it, null for the next-phase form. The
// name and the form need neither; the name needs `operand`.
struct Context {
    std::uint8_t op = 0;
    std::uint8_t operand = 0;
    const MachineState* b = nullptr;
    const MachineState* a = nullptr;

    bool Done() const { return a != nullptr; }
    unsigned Bit() const { return RegisterBitOf(op); }
    std::string Register() const { return std::string(kRegisterNames[Bit()]); }
    static std::uint8_t RegisterValue(const MachineState& s, unsigned bit) {
        return bit ? s.IX : s.ACC;
    }
    // The byte that P3 reads: program[MAR].
    std::string OperandByte() const {
        return a ? HexText(b->memory[b->MAR]) : std::string("[MAR]");
    }
    // The memory operand of P4: the area by bit 0 of the opcode, at MAR.
    std::string MemoryOperand() const {
        const std::string at = a ? HexText(b->MAR) : std::string("MAR");
        return AreaBitOf(op) ? "(" + at + ")" : "[" + at + "]";
    }
    // MAR ← PC and the step of PC: P0, and P2 of every two-byte instruction.
    std::string Fetch() const {
        if (!a) return "MAR ← PC、PC ← PC + 1";
        return "MAR ← PC = " + HexText(b->PC) + "、PC ← PC + 1 = " + HexText(a->PC);
    }
};

const std::string kNone = "なし";

// ---- One description per instruction group: its name as it executes, its form for the
// reference, what it does, the flags it writes, and the words of its phases P2 to P4. ----

// Groups 0, 1, 2 and 5: one byte, nothing to say beyond P2, each text chosen by bit 3.
struct Simple {
    std::array<const char*, 2> name, meaning, flags, p2;
};
constexpr Simple kControl = {{"NOP", "HLT"},
                             {"何もしない", "停止する (リセットまで実行しない)"},
                             {"なし", "なし"},
                             {"なし", "停止 (HLT)"}};
constexpr Simple kInOut = {{"OUT", "IN"},
                           {"何もしない (入出力装置はない)", "何もしない (入出力装置はない)"},
                           {"なし", "なし"},
                           {"なし", "なし"}};
constexpr Simple kCarry = {
    {"RCF", "SCF"}, {"CF を 0 にする", "CF を 1 にする"}, {"CF=0", "CF=1"}, {"CF ← 0", "CF ← 1"}};
constexpr Simple kUndefined = {
    {"(命令なし)", "(命令なし)"},
    {"命令はない: 取り出しのほかは何もしない", "命令はない: 取り出しのほかは何もしない"},
    {"なし", "なし"},
    {"なし", "なし"}};

template <const Simple& G>
std::string SimpleGroup(const Context& c, Ask ask) {
    const unsigned bit = c.Bit();
    switch (ask) {
        case Ask::Name:
        case Ask::Form: return G.name[bit];
        case Ask::Meaning: return G.meaning[bit];
        case Ask::Flags: return G.flags[bit];
        case Ask::P2: return G.p2[bit];
        case Ask::P3:
        case Ask::P4: return kNone;
    }
    return {};
}

std::string Branch(const Context& c, Ask ask) {
    static const char* const kConditions[] = {
        "常に",          "ZF = 0 のとき", "NF = 0 のとき",  "NF = 0 かつ ZF = 0 のとき",
        "分岐しない",    "CF = 0 のとき", "VF = NF のとき", "VF = NF かつ ZF = 0 のとき",
        "VF = 1 のとき", "ZF = 1 のとき", "NF = 1 のとき",  "NF = 1 または ZF = 1 のとき",
        "分岐しない",    "CF = 1 のとき", "VF ≠ NF のとき", "VF ≠ NF または ZF = 1 のとき",
    };
    const unsigned code = c.op & 15u;
    const std::string name(kConditionMnemonics[code]);
    switch (ask) {
        case Ask::Name: return name + " " + HexText(c.operand);
        case Ask::Form: return name + " d";
        case Ask::Meaning:
            if (code == 4 || code == 12) return "分岐しない (次の命令へ進む)";
            return std::string(kConditions[code]) + " d へ分岐 (不成立なら次の命令へ)";
        case Ask::Flags: return kNone;
        case Ask::P2: return c.Fetch();
        case Ask::P3:
            if (!c.a) return "PC ← [MAR] (" + name + " 成立時)";
            if (c.a->PC != c.b->PC) return "PC ← " + c.OperandByte() + " (" + name + " 成立)";
            // A target equal to PC leaves it alone either way.
            return c.b->PC == c.b->memory[c.b->MAR] ? "PC = " + HexText(c.b->PC) : name + " 不成立";
        case Ask::P4: return kNone;
    }
    return {};
}

std::string Shift(const Context& c, Ask ask) {
    static const char* const kShifts[] = {
        "右へ算術シフト (ビット 7 はそのまま、押し出したビットは CF へ)",
        "左へ算術シフト (ビット 0 に 0、押し出したビットは CF へ)",
        "右へ論理シフト (ビット 7 に 0、押し出したビットは CF へ)",
        "左へ論理シフト (ビット 0 に 0、押し出したビットは CF へ)",
        "CF を通して右へ回転 (ビット 7 に元の CF)",
        "CF を通して左へ回転 (ビット 0 に元の CF)",
        "右へ回転 (ビット 0 がビット 7 へ)",
        "左へ回転 (ビット 7 がビット 0 へ)",
    };
    const ShiftCode s = ShiftOf(c.op);
    const std::string name(kShiftMnemonics[c.op & 7u]);
    const std::string r = c.Register();
    // SLA and RLA copy the bit pushed out of bit 7 into VF; the others clear it.
    const bool vfIsCf = s == ShiftCode::SLA || s == ShiftCode::RLA;
    const bool right =
        s == ShiftCode::SRA || s == ShiftCode::SRL || s == ShiftCode::RRA || s == ShiftCode::RRL;
    const std::string bit = right ? "ビット 0" : "ビット 7";
    switch (ask) {
        case Ask::Name: return name + " " + r;
        case Ask::Form: return name + " " + r;
        case Ask::Meaning: return kShifts[c.op & 7u];
        case Ask::Flags: return vfIsCf ? "CF VF(=CF) NF ZF" : "CF VF=0 NF ZF";
        case Ask::P2: {
            // The register, and the shift-out latch that the next phase copies into CF.
            if (!c.a) return r + " ← " + name + " " + r + "、シフト出力 ← " + r + " の" + bit;
            return r + " ← " + name + " " + r + " = " +
                   HexText(Context::RegisterValue(*c.a, c.Bit())) + "、シフト出力 ← " + bit +
                   " = " + std::to_string(c.a->shiftOut != 0);
        }
        case Ask::P3:
            if (!c.a)
                return "CF ← シフト出力、VF ← " + std::string(vfIsCf ? "CF" : "0") + "、NF ZF ← " +
                       r;
            return "CF ← シフト出力 = " + std::to_string(c.a->CF) +
                   "、VF=" + std::to_string(c.a->VF) + " NF=" + std::to_string(c.a->NF) +
                   " ZF=" + std::to_string(c.a->ZF);
        case Ask::P4: return kNone;
    }
    return {};
}

// P3 of a memory operand: its effective address, d or IX + d.
std::string Address(const Context& c, OperandMode mode) {
    const bool indexed = KindOf(mode) == OperandKind::Indexed;
    std::string text = "MAR ← " + std::string(indexed ? "IX + " : "") + c.OperandByte();
    if (c.a && indexed) text += " = " + HexText(c.a->MAR);
    return text;
}

// "ST ACC, [20]" with the operand, or "ST ACC, [d]" without.
std::string WithOperand(const Context& c, std::string_view mnemonic, OperandMode mode,
                        bool operand) {
    const OperandForm& form = FormOf(mode);
    std::string text = std::string(mnemonic) + " " + c.Register() + ", ";
    if (form.kind == OperandKind::Register) return text + std::string(form.before);
    return text + std::string(form.before) + (operand ? HexText(c.operand) : std::string("d")) +
           std::string(form.after);
}

std::string Store(const Context& c, Ask ask) {
    // Modes 0 to 3 store as mode 4 (the program area at d) or mode 5 (the data area at d), by
    // bit 0: 70 acts as 74, 73 as 75.
    const OperandMode given = ModeOf(c.op);
    const bool memory =
        FormOf(given).kind == OperandKind::Absolute || FormOf(given).kind == OperandKind::Indexed;
    const OperandMode mode = memory            ? given
                             : AreaBitOf(c.op) ? OperandMode::AbsData
                                               : OperandMode::AbsProgram;
    switch (ask) {
        case Ask::Name: {
            std::string text = WithOperand(c, "ST", mode, true);
            if (!memory) text += " (" + HexText((c.op & 0xF9u) | 4u) + " と同じ)";
            return text;
        }
        case Ask::Form: return WithOperand(c, "ST", mode, false);
        case Ask::Meaning: return "書き込み: メモリ ← A";
        case Ask::Flags: return kNone;
        case Ask::P2: return c.Fetch();
        case Ask::P3: return Address(c, mode);
        case Ask::P4: {
            std::string text = c.MemoryOperand() + " ← " + c.Register();
            if (c.a) text += " = " + HexText(Context::RegisterValue(*c.b, c.Bit()));
            return text;
        }
    }
    return {};
}

// LD and the operations of groups 8 to 0xF: A ← x, A ← A op x (CMP writes only flags). The
// operations differ only in these.
struct Arithmetic {
    const char* op;     // between A and x; CMP compares with " - "
    const char* carry;  // after x: " - CF", " + CF" or ""
    const char* meaning;
    const char* flags;
};
constexpr std::array<Arithmetic, 8> kArithmetic = {{
    {" - ", " - CF", "桁借り付き減算: A ← A - 第 2 オペランド - CF", "CF VF NF ZF"},
    {" + ", " + CF", "桁上げ付き加算: A ← A + 第 2 オペランド + CF", "CF VF NF ZF"},
    {" - ", "", "減算: A ← A - 第 2 オペランド", "VF NF ZF"},
    {" + ", "", "加算: A ← A + 第 2 オペランド", "VF NF ZF"},
    {" EOR ", "", "排他的論理和: A ← A EOR 第 2 オペランド", "VF=0 NF ZF"},
    {" OR ", "", "論理和: A ← A OR 第 2 オペランド", "VF=0 NF ZF"},
    {" AND ", "", "論理積: A ← A AND 第 2 オペランド", "VF=0 NF ZF"},
    {" - ", "", "比較: A - 第 2 オペランド でフラグだけを変える (A は変えない)", "VF NF ZF"},
}};

std::string Operation(const Context& c, Ask ask) {
    const Group g = GroupOf(c.op);
    const bool load = g == Group::LD;
    const Arithmetic& arithmetic = kArithmetic[load ? 0 : (c.op >> 4) - 8];
    const OperandMode mode = ModeOf(c.op);
    const std::string mnemonic(kOperationMnemonics[c.op >> 4]);
    const std::string r = c.Register();
    const auto transfer = [&](const std::string& x) {
        if (g == Group::CMP) return "比較 " + r + arithmetic.op + x;
        std::string text = r + " ← " + (load ? x : r + arithmetic.op + x + arithmetic.carry);
        if (c.a) text += " = " + HexText(Context::RegisterValue(*c.a, c.Bit()));
        return text;
    };
    const OperandKind kind = KindOf(mode);
    switch (ask) {
        case Ask::Name: return WithOperand(c, mnemonic, mode, true);
        case Ask::Form: return WithOperand(c, mnemonic, mode, false);
        case Ask::Meaning: return load ? "読み込み: A ← 第 2 オペランド" : arithmetic.meaning;
        case Ask::Flags: return load ? kNone : arithmetic.flags;
        case Ask::P2:
            if (kind == OperandKind::Register)
                return transfer(std::string(kRegisterNames[static_cast<unsigned>(mode) & 1u]));
            return c.Fetch();
        case Ask::P3:
            if (kind == OperandKind::Immediate) return transfer(c.OperandByte());
            return Address(c, mode);
        case Ask::P4: return transfer(c.MemoryOperand());
    }
    return {};
}

using Description = std::string (*)(const Context&, Ask);

// By group.
constexpr std::array<Description, 16> kGroups = {
    SimpleGroup<kControl>,
    SimpleGroup<kInOut>,
    SimpleGroup<kCarry>,
    Branch,
    Shift,
    SimpleGroup<kUndefined>,
    Operation,
    Store,
    Operation,
    Operation,
    Operation,
    Operation,
    Operation,
    Operation,
    Operation,
    Operation,
};

std::string TextOf(const Context& c, Ask ask) {
    return kGroups[c.op >> 4](c, ask);
}

// The words of the phase `b.phase`, for the instruction the processor will run in it.
std::string PhaseWords(const MachineState& b, const MachineState* a) {
    Context c;
    c.b = &b;
    c.a = a;
    c.op = b.phase <= 1 ? b.memory[b.MAR] : b.IR;
    switch (b.phase) {
        case 0: return c.Fetch();
        case 1:
            return "IR ← " +
                   (a ? "[" + HexText(b.MAR) + "] = " + HexText(a->IR) : std::string("[MAR]"));
        case 2: return TextOf(c, Ask::P2);
        case 3: return TextOf(c, Ask::P3);
        case 4: return TextOf(c, Ask::P4);
        default: return {};
    }
}

// A text of the instruction alone, without a state.
std::string About(std::uint8_t opcode, Ask ask, std::uint8_t operand = 0) {
    Context c;
    c.op = opcode;
    c.operand = operand;
    return TextOf(c, ask);
}

}  // namespace

std::string ExecutionText(std::uint8_t opcode, std::uint8_t operand) {
    return About(opcode, Ask::Name, operand);
}

std::string ExecutionForm(std::uint8_t opcode) {
    return About(opcode, Ask::Form);
}

std::string MeaningText(std::uint8_t opcode) {
    return About(opcode, Ask::Meaning);
}

std::string FlagsText(std::uint8_t opcode) {
    return About(opcode, Ask::Flags);
}

std::string NextPhaseText(const CProcessor& cpu) {
    return PhaseWords(MachineState::Of(cpu), nullptr);
}

std::string PhaseDoneText(const MachineState& before, const MachineState& after) {
    return PhaseWords(before, &after);
}

namespace {

MachineState StateOf(const MachineRegisters& r) {
    MachineState s;
    r.ApplyTo(s);
    return s;
}

}  // namespace

std::string PhaseDoneText(const Entry& phase) {
    // The words read memory only where the phase read it (the opcode, the operand).
    MachineState before = StateOf(phase.before);
    if (phase.read.index != ByteChange::kNone) before.memory[phase.read.index] = phase.read.before;
    return PhaseDoneText(before, StateOf(phase.after));
}

std::string InstructionColumnText(const CurrentInstruction& instruction) {
    return HexText(instruction.address) + "  " +
           ExecutionText(instruction.opcode, instruction.operand);
}

std::string PhaseColumnText(const MachineState& before, const MachineState& after) {
    return "P" + std::to_string(before.phase) + "  " + PhaseDoneText(before, after);
}

std::string PhaseColumnText(const Entry& phase) {
    return "P" + std::to_string(phase.before.phase) + "  " + PhaseDoneText(phase);
}

std::string PhaseReferenceText(std::uint8_t opcode, unsigned phase) {
    const InstructionInfo info = Describe(opcode);
    if (phase >= info.phases) return {};
    MachineState s;
    s.IR = opcode;
    s.memory[0] = opcode;  // P0 and P1 look at the byte at MAR
    s.phase = static_cast<std::uint8_t>(phase);
    return PhaseWords(s, nullptr);
}

}  // namespace tavio
