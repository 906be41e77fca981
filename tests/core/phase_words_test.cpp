// The words of every phase say what it does: for each opcode and phase, the done form is read
// back by a parser of this test's own, evaluated as register transfers on the state before the
// phase, and must give the state the processor leaves (every register, flag, the halted state,
// the shift-out latch and all 512 bytes; only the phase counter is not in the words).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/phase_text.h"
#include "core_test_support.h"

namespace tavio::test {
namespace {

// ---- The test's own reading of the words ----

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + separator.size();
    }
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool IsHex(const std::string& w) {
    return w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0])) &&
           std::isxdigit(static_cast<unsigned char>(w[1]));
}

unsigned HexValue(const std::string& w) {
    return static_cast<unsigned>(std::stoul(w, nullptr, 16));
}

// The flags an operation of the ALU leaves, worked out here from the values.
struct Alu {
    unsigned result = 0;
    int cf = -1, vf = -1;  // -1: left alone
    bool writes = true;    // false for CMP
};

Alu Operate(const std::string& op, unsigned a, unsigned b, unsigned carry) {
    Alu r;
    const auto sa = static_cast<int>(static_cast<std::int8_t>(a));
    const auto sb = static_cast<int>(static_cast<std::int8_t>(b));
    const auto sc = static_cast<int>(carry);
    int exact = 0;
    if (op == "+" || op == "+CF") {
        r.result = (a + b + (op == "+CF" ? carry : 0)) & 0xFF;
        exact = sa + sb + (op == "+CF" ? sc : 0);
        if (op == "+CF") r.cf = a + b + carry > 255;
    } else if (op == "-" || op == "-CF" || op == "CMP") {
        r.result = (a - b - (op == "-CF" ? carry : 0)) & 0xFF;
        exact = sa - sb - (op == "-CF" ? sc : 0);
        if (op == "-CF") r.cf = a < b + carry;
        r.writes = op != "CMP";
    } else {
        r.result = op == "EOR" ? a ^ b : op == "OR" ? (a | b) : (a & b);
        r.vf = 0;
        return r;
    }
    r.vf = exact < -128 || exact > 127;
    return r;
}

bool Holds(const std::string& name, const MachineState& s) {
    const std::vector<std::pair<std::string, bool>> conditions = {
        {"BA", true},          {"BNZ", s.ZF == 0},
        {"BZP", s.NF == 0},    {"BP", s.NF == 0 && s.ZF == 0},
        {"BNI", false},        {"BNC", s.CF == 0},
        {"BGE", s.VF == s.NF}, {"BGT", s.VF == s.NF && s.ZF == 0},
        {"BVF", s.VF == 1},    {"BZ", s.ZF == 1},
        {"BN", s.NF == 1},     {"BZN", s.NF == 1 || s.ZF == 1},
        {"BNO", false},        {"BC", s.CF == 1},
        {"BLT", s.VF != s.NF}, {"BLE", s.VF != s.NF || s.ZF == 1},
    };
    for (const auto& [n, holds] : conditions)
        if (n == name) return holds;
    ADD_FAILURE() << "no condition " << name;
    return false;
}

unsigned ShiftValue(const std::string& name, unsigned a, unsigned cf) {
    if (name == "SRA") return (a >> 1) | (a & 0x80);
    if (name == "SLA" || name == "SLL") return (a << 1) & 0xFF;
    if (name == "SRL") return a >> 1;
    if (name == "RRA") return (a >> 1) | (cf << 7);
    if (name == "RLA") return ((a << 1) | cf) & 0xFF;
    if (name == "RRL") return ((a >> 1) | (a << 7)) & 0xFF;
    if (name == "RLL") return ((a << 1) | (a >> 7)) & 0xFF;
    ADD_FAILURE() << "no shift " << name;
    return a;
}

// The state the words say the phase leaves: every transfer evaluated on `b`, then applied.
class Reader {
  public:
    explicit Reader(const MachineState& before) : b(before), s(before) {
        s.shiftOut = before.shiftOut != 0;
    }

    MachineState Apply(const std::string& words) {
        for (const std::string& clause : Split(words, "、"))
            Clause(clause);
        return s;
    }

  private:
    const MachineState& b;
    MachineState s;
    std::string shifted;  // the register a shift's first clause named

    std::uint8_t* Register(const std::string& name) {
        if (name == "PC") return &s.PC;
        if (name == "MAR") return &s.MAR;
        if (name == "IR") return &s.IR;
        if (name == "ACC") return &s.ACC;
        if (name == "IX") return &s.IX;
        if (name == "CF") return &s.CF;
        if (name == "VF") return &s.VF;
        if (name == "NF") return &s.NF;
        if (name == "ZF") return &s.ZF;
        if (name == "シフト出力") return &s.shiftOut;
        return nullptr;
    }
    std::optional<unsigned> Before(const std::string& name) const {
        if (name == "PC") return b.PC;
        if (name == "MAR") return b.MAR;
        if (name == "IR") return b.IR;
        if (name == "ACC") return b.ACC;
        if (name == "IX") return b.IX;
        if (name == "CF") return b.CF;
        return std::nullopt;
    }
    // "[20]", "(20)", "20", "ACC": a value of the state before.
    unsigned Operand(const std::string& w) const {
        if (w.size() == 4 && w[0] == '[' && w[3] == ']') return b.memory[HexValue(w.substr(1, 2))];
        if (w.size() == 4 && w[0] == '(' && w[3] == ')')
            return b.memory[0x100 + HexValue(w.substr(1, 2))];
        if (IsHex(w)) return HexValue(w);
        if (w == "0" || w == "1") return w == "1";  // a flag's value
        if (const auto v = Before(w)) return *v;
        ADD_FAILURE() << "no operand " << w;
        return 0;
    }
    void SetZN(unsigned v) {
        s.ZF = (v & 0xFF) == 0;
        s.NF = (v >> 7) & 1;
    }

    void Clause(const std::string& clause) {
        std::vector<std::string> w = Words(clause);
        ASSERT_FALSE(w.empty()) << clause;
        if (clause == "なし") return;
        if (clause == "停止 (HLT)") {
            s.halted = 1;
            return;
        }
        if (w.size() == 2 && w[1] == "不成立") {
            EXPECT_FALSE(Holds(w[0], b)) << clause;
            return;
        }
        if (w.size() == 3 && w[0] == "PC" && w[1] == "=") {  // a branch to where PC is
            EXPECT_EQ(HexValue(w[2]), b.PC) << clause;
            return;
        }
        if (w[0] == "比較") {  // 比較 R - X: the flags of R - X
            ASSERT_EQ(w.size(), 4u) << clause;
            const Alu r = Operate("CMP", Operand(w[1]), Operand(w[3]), 0);
            s.VF = static_cast<std::uint8_t>(r.vf);
            SetZN(r.result);
            return;
        }
        if (w[0].find('=') != std::string::npos) {  // VF=1 NF=0 ZF=0
            for (const std::string& f : w) {
                const std::size_t eq = f.find('=');
                ASSERT_NE(eq, std::string::npos) << clause;
                std::uint8_t* flag = Register(f.substr(0, eq));
                ASSERT_NE(flag, nullptr) << clause;
                *flag = static_cast<std::uint8_t>(std::stoul(f.substr(eq + 1)));
            }
            return;
        }
        // DEST ← EXPR [= VALUE] [(COND 成立)]
        ASSERT_GE(w.size(), 3u) << clause;
        ASSERT_EQ(w[1], "←") << clause;
        std::vector<std::string> expr(w.begin() + 2, w.end());
        if (expr.size() >= 2 && expr.back() == "成立)") {
            EXPECT_TRUE(Holds(expr[expr.size() - 2].substr(1), b)) << clause;
            expr.resize(expr.size() - 2);
        }
        std::optional<unsigned> stated;
        if (expr.size() >= 2 && expr[expr.size() - 2] == "=") {
            stated = HexOrBit(expr.back());
            expr.resize(expr.size() - 2);
        }
        unsigned value = 0;
        std::optional<Alu> alu;
        const std::string& dest = w[0];
        if (expr.size() == 1) {
            value = dest == "CF" && expr[0] == "シフト出力" ? (b.shiftOut != 0) : Operand(expr[0]);
        } else if (expr.size() == 2 && expr[0] == "ビット") {  // the bit a shift pushes out
            const unsigned r = Operand(shifted);
            value = (r >> std::stoul(expr[1])) & 1;
        } else if (expr.size() == 2) {  // SLA ACC
            shifted = expr[1];
            value = ShiftValue(expr[0], Operand(expr[1]), b.CF);
        } else if (expr.size() == 3 && expr[0] == "PC" && expr[2] == "1") {
            value = (b.PC + 1) & 0xFF;
        } else if (dest == "MAR" && expr.size() == 3 && expr[0] == "IX") {  // MAR ← IX + d
            value = (b.IX + Operand(expr[2])) & 0xFF;
        } else if (expr.size() == 3 || expr.size() == 5) {  // A op X [± CF]
            std::string op = expr[1];
            if (expr.size() == 5) {
                EXPECT_EQ(expr[4], "CF") << clause;
                EXPECT_EQ(expr[3], expr[1]) << clause;
                op += "CF";
            }
            alu = Operate(op, Operand(expr[0]), Operand(expr[2]), b.CF);
            value = alu->result;
        } else {
            ADD_FAILURE() << "cannot read " << clause;
            return;
        }
        if (stated) {
            EXPECT_EQ(*stated, value) << clause;
        }
        Store(dest, value);
        if (alu) {
            if (alu->cf >= 0) s.CF = static_cast<std::uint8_t>(alu->cf);
            if (alu->vf >= 0) s.VF = static_cast<std::uint8_t>(alu->vf);
            SetZN(value);
        }
    }
    static unsigned HexOrBit(const std::string& w) {
        return w.size() == 1 ? static_cast<unsigned>(std::stoul(w)) : HexValue(w);
    }
    void Store(const std::string& dest, unsigned value) {
        if (dest.size() == 4 && dest[0] == '[') {
            s.memory[HexValue(dest.substr(1, 2))] = static_cast<std::uint8_t>(value);
        } else if (dest.size() == 4 && dest[0] == '(') {
            s.memory[0x100 + HexValue(dest.substr(1, 2))] = static_cast<std::uint8_t>(value);
        } else if (std::uint8_t* r = Register(dest)) {
            *r = static_cast<std::uint8_t>(value);
        } else {
            ADD_FAILURE() << "no destination " << dest;
        }
    }
};

// ---- The check ----

// The phase of `cpu` (not halted) run once, against what its words say.
void Check(CProcessor cpu, const char* what) {
    const MachineState before = MachineState::Of(cpu);
    cpu.Step(0);
    MachineState after = MachineState::Of(cpu);
    const std::string words = PhaseDoneText(before, after);
    char opcode[3];
    std::snprintf(opcode, sizeof opcode, "%02X", before.phase <= 1 ? 0 : before.IR);
    SCOPED_TRACE(std::string(what) + " IR " + opcode + " P" + std::to_string(before.phase) + ": " +
                 words);
    ASSERT_FALSE(words.empty());
    MachineState said = Reader(before).Apply(words);
    // The latch as the bit it holds, the phase counter as the processor has it.
    after.shiftOut = after.shiftOut != 0;
    said.phase = after.phase;
    EXPECT_EQ(said.PC, after.PC);
    EXPECT_EQ(said.MAR, after.MAR);
    EXPECT_EQ(said.IR, after.IR);
    EXPECT_EQ(said.ACC, after.ACC);
    EXPECT_EQ(said.IX, after.IX);
    EXPECT_EQ(said.CF, after.CF);
    EXPECT_EQ(said.VF, after.VF);
    EXPECT_EQ(said.NF, after.NF);
    EXPECT_EQ(said.ZF, after.ZF);
    EXPECT_EQ(said.shiftOut, after.shiftOut);
    EXPECT_EQ(said.halted, after.halted);
    EXPECT_TRUE(said.memory == after.memory);
}

// A state whose next phase is `phase` of `op`: IR holds it from P2 on; P1 fetches it from
// [MAR]; P0 stands before it at PC.
CProcessor At(CProcessor cpu, std::uint8_t op, std::uint8_t phase) {
    cpu.m_halted = 0;
    cpu.m_phase = phase;
    if (phase >= 2) cpu.m_IR = op;
    if (phase == 1) cpu.m_memory[cpu.m_MAR] = op;
    if (phase == 0) cpu.m_memory[cpu.m_PC] = op;
    return cpu;
}

TEST(PhaseWords, EveryOpcodeAndPhaseSaysWhatItDoes) {
    // The table: every opcode and phase from a few fixed states (all zero; all ones with the
    // flags set; registers and memory at the edges of their ranges).
    CProcessor zero;
    CProcessor ones;
    ones.m_ACC = ones.m_IX = ones.m_PC = ones.m_MAR = 0xFF;
    ones.m_CF = ones.m_VF = ones.m_NF = ones.m_ZF = 1;
    ones.m_shiftOut = 0x80;
    for (auto& byte : ones.m_memory)
        byte = 0xFF;
    CProcessor edges;
    edges.m_ACC = 0x7F;
    edges.m_IX = 0x80;
    edges.m_PC = 0xFE;
    edges.m_MAR = 0x81;
    edges.m_CF = 1;
    for (int i = 0; i < CProcessor::kMemorySize; ++i)
        edges.m_memory[i] = static_cast<std::uint8_t>(i * 7 + 0x80);
    for (unsigned op = 0; op < 256; ++op) {
        for (std::uint8_t phase = 0; phase <= 4; ++phase) {
            const auto o = static_cast<std::uint8_t>(op);
            Check(At(zero, o, phase), "zero");
            Check(At(ones, o, phase), "ones");
            Check(At(edges, o, phase), "edges");
        }
        if (HasFailure()) return;
    }
}

TEST(PhaseWords, RandomStatesSayWhatTheyDo) {
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (unsigned op = 0; op < 256; ++op) {
        for (std::uint8_t phase = 0; phase <= 4; ++phase) {
            for (int i = 0; i < 12; ++i)
                Check(At(RandomState(rng), static_cast<std::uint8_t>(op), phase), "random");
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace tavio::test
