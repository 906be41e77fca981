#include "core/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace tavio::test {
namespace {

using Indices = std::vector<std::uint16_t>;

// An endless loop that reads both areas, stores into the data area and branches both ways.
void LoadLoop(CProcessor& p) {
    Load(p, 0x00,
         {
             0x62, 0x00,  // 00 LD  ACC,00
             0x6A, 0x10,  // 02 LD  IX,10
             0xB7, 0x70,  // 04 ADD ACC,(IX+70)
             0x95, 0x20,  // 06 ADC ACC,(20)
             0x41,        // 08 SLA ACC
             0x77, 0x80,  // 09 ST  ACC,(IX+80)
             0xAA, 0x01,  // 0B SUB IX,01
             0x31, 0x04,  // 0D BNZ 04
             0x30, 0x00,  // 0F BA  00
         });
    for (int i = 0; i < 256; ++i)
        p.m_memory[0x100 + i] = static_cast<std::uint8_t>(i * 37);
}

// The state after each phase and the address of the instruction under way, found with a plain
// processor and Step(0): what the Machine's history must give back.
struct Reference {
    CProcessor cpu;
    std::uint8_t address = 0;
    void Phase() {
        if (cpu.m_phase == 0) address = cpu.m_PC;
        cpu.Step(0);
    }
};

TEST(Machine, StepBackPhaseRetracesEveryPhase) {
    CProcessor p;
    LoadLoop(p);
    Machine m(p);
    m.SetHistory(true);
    Reference ref;
    LoadLoop(ref.cpu);
    std::vector<MachineState> states{MachineState::Of(ref.cpu)};
    std::vector<std::uint8_t> addresses{0};
    // Over several checkpoint intervals, with whole instructions in between.
    for (int i = 0; i < 1200; ++i) {
        const int whole = i % 7 == 0;
        m.Step(whole);
        do {
            ref.Phase();
            states.push_back(MachineState::Of(ref.cpu));
            addresses.push_back(ref.address);
        } while (whole && ref.cpu.m_phase != 0);
        ASSERT_EQ(MachineState::Of(p), states.back());
    }
    ASSERT_EQ(m.Phases(), states.size() - 1);
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(m.StepBackPhase()) << i;
        ASSERT_EQ(MachineState::Of(p), states[i]) << i;
        ASSERT_EQ(m.LastUndone(), "P" + std::to_string(states[i].phase));
        ASSERT_EQ(m.Phases(), i);
        if (p.m_phase != 0) {
            ASSERT_EQ(m.Current().address, addresses[i]) << i;
        }
    }
    EXPECT_FALSE(m.StepBackPhase());
    EXPECT_EQ(m.LastUndone(), "");
    EXPECT_EQ(MachineState::Of(p), states[0]);
}

TEST(Machine, StepBackAfterLongBatchMatchesReplay) {
    constexpr std::uint64_t kRun = 2'000'003;  // ends in mid-instruction
    constexpr std::uint64_t kBack = 70'000;    // past the checkpoints one re-execution leaves
    CProcessor p;
    LoadLoop(p);
    Machine m(p);
    m.SetHistory(true);
    m.Step(0);
    const std::size_t before = m.Checkpoints();
    ASSERT_EQ(m.RunPhases(kRun), kRun);
    // The batch lies between checkpoints of its own: one where it starts (the step before it
    // had phases to close), one where it ends, so that stepping back does not re-run it all.
    EXPECT_EQ(m.Checkpoints(), before + 2);

    // The reference states at the positions checked on the way back.
    Reference ref;
    LoadLoop(ref.cpu);
    std::map<std::uint64_t, std::pair<MachineState, std::uint8_t>> expected;
    const std::uint64_t total = kRun + 1;
    for (std::uint64_t pos = 0; pos <= total; ++pos) {
        const std::uint64_t back = total - pos;
        if (back <= kBack && (back < 300 || back % 997 == 0 || (back > 65'530 && back < 65'542)))
            expected[back] = {MachineState::Of(ref.cpu), ref.address};
        if (pos < total) ref.Phase();
    }
    ASSERT_EQ(MachineState::Of(p), expected[0].first);
    EXPECT_EQ(m.Current().address, expected[0].second);
    EXPECT_EQ(m.Phases(), total);
    for (std::uint64_t back = 1; back <= kBack; ++back) {
        ASSERT_TRUE(m.StepBackPhase()) << back;
        ASSERT_EQ(m.LastUndone(), "P" + std::to_string(p.m_phase)) << back;
        const auto it = expected.find(back);
        if (it == expected.end()) continue;
        ASSERT_EQ(MachineState::Of(p), it->second.first) << back;
        if (p.m_phase != 0) {
            ASSERT_EQ(m.Current().address, it->second.second) << back;
        }
        ASSERT_EQ(m.Phases(), total - back);
    }
    // The history of a million phases and more stays small: its checkpoints, and its entries,
    // of which the 70 000 steps back are the most (at most HistoryLimit() stretches are kept).
    EXPECT_LT(m.HistoryBytes(), 3u << 20);
}

TEST(Machine, BatchesRunAsTheProcessorDoes) {
    CProcessor::BreakpointSet breaks;
    breaks.set(0x0B);
    struct Case {
        std::uint64_t n;
        const CProcessor::BreakpointSet* breaks;
    } const cases[] = {{0, nullptr}, {1, nullptr},    {7, nullptr},    {8, nullptr},
                       {9, nullptr}, {1000, nullptr}, {1000, &breaks}, {3, &breaks}};
    for (bool history : {false, true}) {
        for (const Case& c : cases) {
            CProcessor p, q;
            LoadLoop(p);
            LoadLoop(q);
            Machine m(p);
            m.SetHistory(history);
            for (int round = 0; round < 3; ++round) {
                EXPECT_EQ(m.RunPhases(c.n, c.breaks), q.RunPhases(c.n, c.breaks)) << c.n;
                EXPECT_EQ(MachineState::Of(p), MachineState::Of(q)) << c.n;
                q.Step(0);  // off the breakpoint
                m.Step(0);
            }
        }
    }
    // With m_phase above 4 no phase runs, and none is counted.
    CProcessor p;
    p.m_phase = 9;
    Machine m(p);
    EXPECT_EQ(m.RunPhases(50), 50u);
    EXPECT_EQ(m.RunInstructions(5), 5u);
    EXPECT_EQ(m.Phases(), 0u);
}

TEST(Machine, RunInstructionsCountsPhases) {
    CProcessor p;
    Load(p, 0, {0x62, 0x05, 0x00, 0x75, 0x10, 0x0F});  // LD ACC,05; NOP; ST ACC,(10); HLT
    Machine m(p);
    m.SetHistory(true);
    EXPECT_EQ(m.RunInstructions(10), 4u);
    EXPECT_EQ(m.Phases(), 4u + 3u + 5u + 3u);
    EXPECT_EQ(p.m_memory[0x110], 0x05);
    EXPECT_EQ(p.m_halted, 1);
    EXPECT_EQ(m.LastDiff().written, Indices{0x110});
    ASSERT_TRUE(m.StepBackInstruction());  // over HLT
    EXPECT_EQ(m.LastUndone(), "P0-P2");
    EXPECT_EQ(p.m_halted, 0);
    EXPECT_EQ(p.m_PC, 5);
    EXPECT_EQ(m.Phases(), 12u);
}

// With breakpoints, RunInstructions stops where RunPhases stops, its Phases() and entry alike,
// and a step back goes back over the last instruction it ran.
TEST(Machine, RunInstructionsStopsBeforeABreakpoint) {
    CProcessor p, q;
    // LD ACC,05; NOP; ST ACC,(10); HLT
    Load(p, 0, {0x62, 0x05, 0x00, 0x75, 0x10, 0x0F});
    Load(q, 0, {0x62, 0x05, 0x00, 0x75, 0x10, 0x0F});
    Machine m(p), n(q);
    m.SetHistory(true);
    CProcessor::BreakpointSet breaks;
    breaks.set(0x03);
    EXPECT_EQ(m.RunInstructions(10, &breaks), 2u);
    EXPECT_EQ(n.RunPhases(100, &breaks), 7u);
    EXPECT_EQ(MachineState::Of(p), MachineState::Of(q));
    EXPECT_EQ(m.Phases(), 7u);
    EXPECT_EQ(m.Current().address, 0x03);
    EXPECT_EQ(m.RunInstructions(10, &breaks), 0u);  // on the breakpoint: nothing runs
    m.Step(0);                                      // into its P1: the instruction is under way
    EXPECT_EQ(m.RunInstructions(10, &breaks), 2u);  // finished, then HLT
    EXPECT_EQ(p.m_halted, 1);
    ASSERT_TRUE(m.StepBackInstruction());
    EXPECT_EQ(p.m_PC, 5);
}

// A long RunInstructions from mid-instruction, with the history on and off: the state, Phases()
// and the current instruction are those of plain Step(0) calls, and every phase steps back.
TEST(Machine, LongRunInstructionsIsExact) {
    for (bool history : {true, false}) {
        CProcessor p;
        LoadLoop(p);
        Machine m(p);
        m.SetHistory(history);
        Reference ref;
        LoadLoop(ref.cpu);
        std::vector<std::pair<MachineState, std::uint8_t>> states;
        for (int i = 0; i < 12; ++i) {  // into the P4 of ADD ACC,(IX+70) at 04
            m.Step(0);
            ref.Phase();
        }
        ASSERT_EQ(p.m_phase, 4);
        constexpr std::uint64_t kInstructions = 100'003;
        for (std::uint64_t i = 0; i < kInstructions; ++i) {
            do {
                states.emplace_back(MachineState::Of(ref.cpu), ref.address);
                ref.Phase();
            } while (ref.cpu.m_phase != 0);
        }
        ASSERT_EQ(m.RunInstructions(kInstructions), kInstructions);
        ASSERT_EQ(MachineState::Of(p), MachineState::Of(ref.cpu));
        ASSERT_EQ(m.Phases(), 12 + states.size());
        EXPECT_EQ(m.Current().address, ref.cpu.m_PC);
        // Into the next instruction, whose address is found again after the batch.
        m.Step(0);
        ref.Phase();
        EXPECT_EQ(m.Current().address, ref.address);
        EXPECT_EQ(m.StepBackPhase(), history);
        if (!history) continue;
        for (std::size_t back = 0; back < 2000; ++back) {
            const auto& [state, address] = states[states.size() - 1 - back];
            ASSERT_TRUE(m.StepBackPhase()) << back;
            ASSERT_EQ(MachineState::Of(p), state) << back;
            ASSERT_EQ(m.Phases(), 12 + states.size() - 1 - back);
            if (p.m_phase != 0) {
                ASSERT_EQ(m.Current().address, address) << back;
            }
        }
    }
}

TEST(Machine, ChangesAreEntriesUndoneOneAtATime) {
    CProcessor p;
    LoadLoop(p);
    Machine m(p);
    m.SetHistory(true);
    for (int i = 0; i < 300; ++i)
        m.Step(0);
    const MachineState ran = MachineState::Of(p);
    m.Change(ChangeKind::Poke, [](CProcessor& c) { c.m_memory[0x1F0] = 0xAB; });
    EXPECT_EQ(m.LastDiff().written, Indices{0x1F0});
    const MachineState poked = MachineState::Of(p);
    m.Change(
        ChangeKind::AllReset, [](CProcessor& c) { c.Reset(1); }, true, std::string("period 10"));
    EXPECT_EQ(m.Phases(), 0u);
    EXPECT_EQ(MachineState::Of(p).memory, MachineState{}.memory);

    ASSERT_TRUE(m.StepBackPhase());
    EXPECT_EQ(m.LastUndone(), "All Reset");
    EXPECT_EQ(std::any_cast<std::string>(m.LastUndoneExtra()), "period 10");
    EXPECT_EQ(MachineState::Of(p), poked);  // the memory is back
    EXPECT_EQ(m.Phases(), 300u);
    ASSERT_TRUE(m.StepBackInstruction());
    EXPECT_EQ(m.LastUndone(), "poke");
    EXPECT_FALSE(m.LastUndoneExtra().has_value());
    EXPECT_EQ(MachineState::Of(p), ran);
    ASSERT_TRUE(m.StepBackPhase());
    EXPECT_EQ(m.Phases(), 299u);
}

TEST(Machine, StepBackInstructionStopsAtP0AndBeforeChanges) {
    CProcessor p;
    Load(p, 0, {0x62, 0x11, 0x65, 0x30});  // LD ACC,11; LD ACC,(30)
    Machine m(p);
    m.SetHistory(true);
    m.Step(1);
    const MachineState second = MachineState::Of(p);
    m.Step(0);
    m.Step(0);
    m.Change(ChangeKind::Edit, [](CProcessor& c) { c.m_IX = 0x44; });
    m.Step(0);
    m.Step(0);
    ASSERT_EQ(p.m_phase, 4);

    const std::string undone[] = {"P2-P3", "edit", "P0-P1", "P0-P3"};
    const int phase[] = {2, 2, 0, 0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(m.StepBackInstruction()) << i;
        EXPECT_EQ(m.LastUndone(), undone[i]);
        EXPECT_EQ(p.m_phase, phase[i]) << i;
    }
    EXPECT_EQ(p.m_PC, 0);
    EXPECT_FALSE(m.StepBackInstruction());
    m.Step(1);
    EXPECT_EQ(MachineState::Of(p), second);
}

TEST(Machine, StepBackOverHaltClearsIt) {
    CProcessor p;
    Load(p, 0, {0x62, 0x05, 0x0F});  // LD ACC,05; HLT
    Machine m(p);
    m.SetHistory(true);
    EXPECT_EQ(m.RunPhases(100), 7u);
    ASSERT_EQ(p.m_halted, 1);
    m.Step(0);  // nothing while halted, and nothing recorded
    ASSERT_TRUE(m.StepBackPhase());
    EXPECT_EQ(m.LastUndone(), "P2");
    EXPECT_EQ(p.m_halted, 0);
    EXPECT_EQ(p.m_phase, 2);
    EXPECT_TRUE(m.LastDiff().halted);
    m.Step(0);
    EXPECT_EQ(p.m_halted, 1);
}

TEST(Machine, WriteBypassingChangeIsTakenBackFirst) {
    CProcessor p;
    LoadLoop(p);
    Machine m(p);
    m.SetHistory(true);
    for (int i = 0; i < 5; ++i)
        m.Step(0);
    const MachineState recorded = MachineState::Of(p);
    p.m_memory[0x1AA] = 0x99;
    ASSERT_TRUE(m.StepBackPhase());
    EXPECT_EQ(m.LastUndone(), "unrecorded");
    EXPECT_EQ(MachineState::Of(p), recorded);
    ASSERT_TRUE(m.StepBackPhase());
    EXPECT_EQ(m.LastUndone(), "P0");
}

TEST(Machine, HistoryKeepsOnlyItsLimit) {
    {  // changes: each one a checkpoint
        CProcessor p;
        Machine m(p);
        m.SetHistory(true);
        m.SetHistoryLimit(4);
        for (int i = 1; i <= 10; ++i)
            m.Change(ChangeKind::Poke, [i](CProcessor& c) { c.m_memory[i] = 1; });
        int undone = 0;
        while (m.StepBackPhase())
            ++undone;
        EXPECT_EQ(undone, 3);
        for (int i = 1; i <= 10; ++i)
            EXPECT_EQ(p.m_memory[i], i <= 7 ? 1 : 0) << i;
    }
    {  // steps: a checkpoint every 256 phases; the last three hold phases 1280 to 2000
        CProcessor p;
        LoadLoop(p);
        Machine m(p);
        m.SetHistory(true);
        m.SetHistoryLimit(3);
        for (int i = 0; i < 2000; ++i)
            m.Step(0);
        EXPECT_EQ(m.Checkpoints(), 3u);
        int undone = 0;
        while (m.StepBackPhase())
            ++undone;
        EXPECT_EQ(undone, 720);
        CProcessor q;
        LoadLoop(q);
        q.RunPhases(1280);
        EXPECT_EQ(MachineState::Of(p), MachineState::Of(q));
    }
    {  // off: nothing kept
        CProcessor p;
        Machine m(p);
        m.SetHistory(true);
        m.Step(0);
        m.SetHistory(false);
        EXPECT_EQ(m.Checkpoints(), 0u);
        m.SetHistory(true);
        EXPECT_FALSE(m.StepBackPhase());
    }
}

// What each phase of one instruction at 0x20 reads and writes, and what a whole step does.
struct AccessCase {
    const char* name;
    std::vector<int> bytes;
    std::vector<Indices> reads;  // by phase, P0 on
    Indices written;             // by the instruction's P4
};

TEST(Machine, DiffListsWhatEachPhaseReadAndWrote) {
    const AccessCase cases[] = {
        {"NOP", {0x00}, {{}, {0x20}, {}}, {}},
        {"HLT", {0x0F}, {{}, {0x20}, {}}, {}},
        {"IN", {0x18}, {{}, {0x20}, {}, {}}, {}},
        {"SCF", {0x28}, {{}, {0x20}, {}}, {}},
        {"BA 07", {0x30, 0x07}, {{}, {0x20}, {}, {0x21}}, {}},
        {"BNI 07", {0x34, 0x07}, {{}, {0x20}, {}, {0x21}}, {}},  // untaken: still read
        {"SLA ACC", {0x41}, {{}, {0x20}, {}, {}}, {}},
        {"group 5", {0x50}, {{}, {0x20}, {}, {}, {}}, {}},
        {"LD ACC,IX", {0x61}, {{}, {0x20}, {}}, {}},
        {"LD ACC,05", {0x62, 0x05}, {{}, {0x20}, {}, {0x21}}, {}},
        {"LD ACC,(30)", {0x65, 0x30}, {{}, {0x20}, {}, {0x21}, {0x130}}, {}},
        {"LD IX,[IX+30]", {0x6E, 0x30}, {{}, {0x20}, {}, {0x21}, {0x032}}, {}},
        {"ST ACC,[40]", {0x74, 0x40}, {{}, {0x20}, {}, {0x21}, {}}, {0x040}},
        {"ST ACC,(IX+80)", {0x77, 0x80}, {{}, {0x20}, {}, {0x21}, {}}, {0x182}},
        {"ST IX,05", {0x7A, 0x05}, {{}, {0x20}, {}, {0x21}, {}}, {0x005}},
        {"CMP ACC,(10)", {0xF5, 0x10}, {{}, {0x20}, {}, {0x21}, {0x110}}, {}},
        {"ADC IX,[IX+FF]", {0x9E, 0xFF}, {{}, {0x20}, {}, {0x21}, {0x001}}, {}},
    };
    for (const AccessCase& c : cases) {
        for (int whole : {0, 1}) {
            CProcessor p;
            for (std::size_t i = 0; i < c.bytes.size(); ++i)
                p.m_memory[0x20 + i] = static_cast<std::uint8_t>(c.bytes[i]);
            p.m_PC = 0x20;
            p.m_IX = 0x02;
            Machine m(p);
            m.SetHistory(whole == 1);
            Indices allReads, allWritten;
            for (std::size_t phase = 0; phase < c.reads.size(); ++phase) {
                if (whole == 0) {
                    m.Step(0);
                    EXPECT_EQ(m.LastDiff().read, c.reads[phase]) << c.name << " P" << phase;
                    const bool writes = phase == 4 && !c.written.empty();
                    EXPECT_EQ(m.LastDiff().written, writes ? c.written : Indices{})
                        << c.name << " P" << phase;
                }
                allReads.insert(allReads.end(), c.reads[phase].begin(), c.reads[phase].end());
            }
            if (whole == 1) {
                m.Step(1);
                EXPECT_EQ(m.LastDiff().read, allReads) << c.name;
                EXPECT_EQ(m.LastDiff().written, c.written) << c.name;
            }
            EXPECT_EQ(p.m_phase, 0) << c.name << " whole " << whole;
        }
    }
}

TEST(Machine, DiffNamesTheRegistersThatChanged) {
    CProcessor p;
    Load(p, 0x20, {0x62, 0x80});  // LD ACC,80
    p.m_PC = 0x20;
    Machine m(p);
    const std::vector<std::string> changed[] = {
        {"PC", "MAR"}, {"IR"}, {"PC", "MAR"}, {"ACC"},  // LD changes no flag
    };
    for (const auto& names : changed) {
        m.Step(0);
        for (std::size_t i = 0; i < kRegisters.size(); ++i) {
            const bool expect =
                std::find(names.begin(), names.end(), kRegisters[i].name) != names.end();
            EXPECT_EQ(m.LastDiff().registers[i], expect) << kRegisters[i].name;
        }
        EXPECT_TRUE(m.LastDiff().phase);
        EXPECT_FALSE(m.LastDiff().halted);
    }
    // A whole instruction from phase 0 back to phase 0 leaves the phase as it was.
    m.Change(ChangeKind::Set, [](CProcessor& c) { c.m_PC = 0x20; });
    m.Step(1);
    EXPECT_FALSE(m.LastDiff().phase);
    // Diff between two states walks the same table.
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        CProcessor q;
        q.*kRegisters[i].field = 1;
        const StepDiff d = Machine::Diff(MachineState{}, MachineState::Of(q));
        for (std::size_t j = 0; j < kRegisters.size(); ++j)
            EXPECT_EQ(d.registers[j], i == j) << kRegisters[i].name << " " << kRegisters[j].name;
        EXPECT_EQ(MachineState::Of(q).Register(i), 1) << kRegisters[i].name;
    }
}

TEST(Machine, RegisterTableMatchesSetRegister) {
    for (const RegisterInfo& r : kRegisters) {
        CProcessor p;
        p.SetRegister(r.selector, 0x15A);
        EXPECT_EQ(p.*r.field, 0x5A) << r.name;
        EXPECT_EQ(FindRegister(std::string(r.name)), &r);
    }
    EXPECT_EQ(FindRegister("acc"), &kRegisters[3]);
    EXPECT_EQ(FindRegister("AC"), nullptr);
    EXPECT_EQ(FindRegister("ACCX"), nullptr);
}

TEST(Machine, CurrentInstructionAtEveryPhase) {
    CProcessor p;
    Load(p, 0x04, {0x6A, 0x03, 0x65, 0x30});  // 04 LD IX,03; 06 LD ACC,(30)
    p.m_PC = 0x04;
    Machine m(p);
    m.SetHistory(true);
    struct Expect {
        int address, opcode, operand;
    };
    auto check = [&](Expect e, const char* when) {
        const CurrentInstruction c = m.Current();
        EXPECT_EQ(c.address, e.address) << when;
        EXPECT_EQ(c.opcode, e.opcode) << when;
        EXPECT_EQ(c.operand, e.operand) << when;
    };
    check({0x04, 0x6A, 0x03}, "P0 next");
    m.Step(0);
    check({0x04, 0x6A, 0x03}, "P1 next");
    m.Change(ChangeKind::Edit,
             [](CProcessor& c) { c.m_memory[0x04] = 0x62; });  // before P1: fetched
    check({0x04, 0x62, 0x03}, "P1 next, memory edited");
    m.Step(0);
    m.Change(ChangeKind::Edit, [](CProcessor& c) { c.m_IR = 0x6E; });  // after P1: IR rules
    m.Change(ChangeKind::Edit, [](CProcessor& c) { c.m_memory[0x04] = 0x00; });
    check({0x04, 0x6E, 0x03}, "P2 next, IR edited");
    m.Step(0);
    check({0x04, 0x6E, 0x03}, "P3 next");
    m.Step(0);  // mode 6: MAR = IX + 03, P4 next
    ASSERT_EQ(p.m_phase, 4);
    check({0x04, 0x6E, 0x03}, "P4 next");
    m.Step(0);
    check({0x06, 0x65, 0x30}, "next instruction");
    m.Step(0);
    m.Step(0);
    m.Step(0);
    m.Step(0);
    ASSERT_EQ(p.m_phase, 4);
    check({0x06, 0x65, 0x30}, "its P4 next");
    // Taken back into the first instruction, whose address no register holds any more.
    m.StepBackInstruction();
    m.StepBackPhase();
    ASSERT_EQ(p.m_phase, 4);
    EXPECT_EQ(p.m_MAR, 0x03);
    check({0x04, 0x6E, 0x03}, "stepped back to P4 of the first");
}

// With the history off, Step copies nothing and LastDiff() re-executes: it must tell what the
// traced steps of a Machine with the history on tell, across several bases.
TEST(Machine, DiffIsTheSameWithHistoryOffAndOn) {
    CProcessor p, q;
    LoadLoop(p);
    LoadLoop(q);
    Machine off(p), on(q);
    on.SetHistory(true);
    for (int i = 0; i < 1500; ++i) {
        const int whole = i % 5 == 0;
        off.Step(whole);
        on.Step(whole);
        if (i % 3 == 0) continue;  // some steps are never asked
        const StepDiff& a = off.LastDiff();
        const StepDiff& b = on.LastDiff();
        ASSERT_EQ(a.registers, b.registers) << i;
        ASSERT_EQ(a.phase, b.phase) << i;
        ASSERT_EQ(a.shiftOut, b.shiftOut) << i;
        ASSERT_EQ(a.read, b.read) << i;
        ASSERT_EQ(a.written, b.written) << i;
        ASSERT_EQ(&off.LastDiff(), &a);  // asked twice, the same answer
        ASSERT_EQ(a.read, b.read) << i;
        ASSERT_EQ(off.Current().address, on.Current().address) << i;
    }
    EXPECT_EQ(off.Phases(), on.Phases());
    EXPECT_EQ(MachineState::Of(p), MachineState::Of(q));
}

TEST(Machine, HistoryOffStillAnswers) {
    CProcessor p;
    LoadLoop(p);
    Machine m(p);
    m.Step(1);
    EXPECT_EQ(m.LastDiff().read, (Indices{0x00, 0x01}));
    EXPECT_FALSE(m.StepBackPhase());
    EXPECT_FALSE(m.StepBackInstruction());
    EXPECT_EQ(m.Checkpoints(), 0u);
    EXPECT_EQ(m.Phases(), 4u);
    m.Change(
        ChangeKind::Load, [](CProcessor& c) { c.Reset(1); }, true);
    EXPECT_EQ(m.Phases(), 0u);
    EXPECT_EQ(m.Checkpoints(), 0u);
    // Halted, a step does nothing and its diff is empty.
    Load(p, 0, {0x0F});
    m.Step(0);
    m.Step(0);
    m.Step(0);
    EXPECT_TRUE(m.LastDiff().halted);
    m.Step(0);
    EXPECT_EQ(m.Phases(), 3u);
    EXPECT_FALSE(m.LastDiff().halted);
    EXPECT_TRUE(m.LastDiff().read.empty());
    EXPECT_FALSE(m.LastDiff().phase);
}

// Each kind of entry with what it carries, read by index; the oldest go with the history's
// limit.
TEST(Machine, EntriesSayWhatEachStepChangeAndStepBackDid) {
    CProcessor p;
    Load(p, 0, {0x62, 0x05, 0x75, 0x80, 0x0F});  // LD ACC,05; ST ACC,(80); HLT
    Machine m(p);
    m.SetHistory(true);
    EXPECT_EQ(m.EntryEnd(), 0u);
    m.Step(1);
    m.Step(1);
    ASSERT_EQ(m.EntryEnd(), 9u);  // a phase each: four of LD, five of ST
    struct PhaseCase {
        std::uint64_t index;
        std::uint8_t phase;
        CurrentInstruction instruction;
        ByteChange read, written;
    } const phases[] = {
        {0, 0, {0x00, 0x62, 0x05}, {}, {}},
        {1, 1, {0x00, 0x62, 0x05}, {0x000, 0x62, 0x62}, {}},
        {3, 3, {0x00, 0x62, 0x05}, {0x001, 0x05, 0x05}, {}},
        {4, 0, {0x02, 0x75, 0x80}, {}, {}},
        {8, 4, {0x02, 0x75, 0x80}, {}, {0x180, 0x00, 0x05}},
    };
    for (const PhaseCase& c : phases) {
        const Entry e = m.EntryAt(c.index);
        EXPECT_EQ(e.kind, EntryKind::Phase) << c.index;
        EXPECT_EQ(e.before.phase, c.phase) << c.index;
        EXPECT_EQ(e.instruction.address, c.instruction.address) << c.index;
        EXPECT_EQ(e.instruction.opcode, c.instruction.opcode) << c.index;
        EXPECT_EQ(e.instruction.operand, c.instruction.operand) << c.index;
        EXPECT_EQ(e.read, c.read) << c.index;
        EXPECT_EQ(e.written, c.written) << c.index;
        EXPECT_EQ(e.phases, c.index + 1);
    }
    EXPECT_EQ(m.EntryAt(3).after.ACC, 0x05);

    m.Change(
        ChangeKind::Reset, [](CProcessor& c) { c.Reset(0); }, true);
    m.Change(ChangeKind::Poke, [](CProcessor& c) { c.m_memory[0x10] = 0xAA; });
    Entry e = m.EntryAt(9);
    EXPECT_EQ(e.kind, EntryKind::Change);
    EXPECT_EQ(e.change, ChangeKind::Reset);
    EXPECT_EQ(e.before.PC, 0x04);
    EXPECT_EQ(e.after.PC, 0x00);
    EXPECT_TRUE(e.bytes.empty());
    EXPECT_EQ(e.phases, 0u);
    EXPECT_EQ(m.EntryAt(10).bytes, (std::vector<ByteChange>{{0x10, 0x00, 0xAA}}));

    ASSERT_TRUE(m.StepBackPhase());
    ASSERT_TRUE(m.StepBackPhase());
    ASSERT_TRUE(m.StepBackInstruction());
    e = m.EntryAt(11);
    EXPECT_EQ(e.kind, EntryKind::TakeBack);
    EXPECT_TRUE(e.undidChange);
    EXPECT_EQ(e.change, ChangeKind::Poke);
    EXPECT_EQ(e.bytes, (std::vector<ByteChange>{{0x10, 0xAA, 0x00}}));
    e = m.EntryAt(12);
    EXPECT_TRUE(e.undidChange);
    EXPECT_EQ(e.change, ChangeKind::Reset);
    EXPECT_EQ(e.after.PC, 0x04);
    EXPECT_EQ(e.phases, 9u);
    e = m.EntryAt(13);  // the five phases of ST
    EXPECT_FALSE(e.undidChange);
    EXPECT_EQ(e.count, 5u);
    EXPECT_EQ(e.after.phase, 0);
    EXPECT_EQ(e.after.PC, 0x02);
    EXPECT_EQ(e.bytes, (std::vector<ByteChange>{{0x180, 0x05, 0x00}}));

    EXPECT_EQ(m.RunPhases(100), 8u);  // ST again, then HLT
    e = m.EntryAt(14);
    EXPECT_EQ(e.kind, EntryKind::Batch);
    EXPECT_EQ(e.count, 8u);
    EXPECT_EQ(e.before.PC, 0x02);
    EXPECT_EQ(e.after.halted, 1);
    EXPECT_EQ(e.bytes, (std::vector<ByteChange>{{0x180, 0x00, 0x05}}));
    const std::vector<Entry> last = m.BatchPhases(14, 2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].before.phase, 1);
    EXPECT_EQ(last[0].read, (ByteChange{0x004, 0x0F, 0x0F}));
    EXPECT_EQ(last[1].after.halted, 1);
    EXPECT_EQ(last[1].phases, 12u);             // 4 after the steps back, and 8
    EXPECT_TRUE(m.BatchPhases(13, 2).empty());  // no batch

    // Stretches beyond the limit go, oldest first; their numbers read as nothing.
    m.SetHistoryLimit(2);
    EXPECT_EQ(m.EntryEnd(), 15u);
    EXPECT_EQ(m.EntryBegin(), 13u);
    EXPECT_EQ(m.EntryAt(12).count, 0u);
    EXPECT_EQ(m.EntryAt(13).count, 5u);
    m.SetHistory(false);
    EXPECT_EQ(m.EntryBegin(), 15u);
    m.Step(0);
    EXPECT_EQ(m.EntryEnd(), 15u);  // none with the history off
}

// Random runs of every operation, steps back included, against a plain record of every phase
// and change. The seed is printed so that a failure can be replayed with TAVIO_SEED=<seed>.
TEST(Machine, RandomOperationsAgreeWithAPlainRecord) {
    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("TAVIO_SEED"))
        seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    std::cout << "[ seed     ] TAVIO_SEED=" << seed << "\n";
    std::mt19937 rng(seed);
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };

    // The state before each phase or change: registers, a hash of memory, and the rest.
    struct Entry {
        Snapshot registers;
        std::size_t memory;
        std::uint8_t address;
        std::uint64_t phases;
        std::string what;  // a change's name; empty for a phase
    };
    auto hash = [](const CProcessor& c) {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(c.m_memory), CProcessor::kMemorySize));
    };

    CProcessor p;
    LoadLoop(p);
    Machine m(p);
    m.SetHistory(true);
    Reference ref;
    ref.cpu = p;
    std::uint64_t phases = 0;
    std::vector<Entry> record;
    auto push = [&](std::string what) {
        record.push_back({Take(ref.cpu), hash(ref.cpu), ref.address, phases, std::move(what)});
    };
    // The entries each operation must publish, built from the reference; the phases of the
    // last batch, for BatchPhases.
    std::vector<tavio::Entry> expected;
    std::vector<tavio::Entry> batchTail;
    bool inBatch = false;
    auto phase = [&] {
        push({});
        tavio::Entry e;
        e.kind = EntryKind::Phase;
        e.count = 1;
        e.before = MachineRegisters::Of(ref.cpu);
        ref.Phase();
        ++phases;
        e.after = MachineRegisters::Of(ref.cpu);
        e.phases = phases;
        (inBatch ? batchTail : expected).push_back(e);
    };
    auto expectBatch = [&](std::uint64_t ran) {
        if (ran == 0) return;
        tavio::Entry e;
        e.kind = EntryKind::Batch;
        e.count = ran;
        e.before = batchTail.front().before;
        e.after = MachineRegisters::Of(ref.cpu);
        e.phases = phases;
        expected.push_back(e);
    };
    auto expectTakeBack = [&](bool change, std::uint64_t count) {
        tavio::Entry e;
        e.kind = EntryKind::TakeBack;
        e.undidChange = change;
        e.count = count;
        e.after = MachineRegisters::Of(p);
        e.phases = m.Phases();
        expected.push_back(e);
    };
    std::uint64_t next = m.EntryEnd();
    auto pop = [&] {
        Entry e = record.back();
        record.pop_back();
        return e;
    };
    auto check = [&](const Entry& e) {  // the state after a step back is e's
        EXPECT_EQ(Take(p), e.registers);
        EXPECT_EQ(hash(p), e.memory);
        EXPECT_EQ(m.Phases(), e.phases);
        if (p.m_phase != 0) {
            EXPECT_EQ(m.Current().address, e.address);
        }
        ref.cpu = p;
        ref.address = e.address;
        phases = e.phases;
    };
    CProcessor::BreakpointSet breaks;
    breaks.set(0x0B);

    for (int op = 0; op < 1200 && !HasFailure(); ++op) {
        const std::uint32_t kind = below(20);
        if (kind < 5) {
            const int whole = static_cast<int>(below(2));
            m.Step(whole);
            if (!ref.cpu.m_halted) {
                do
                    phase();
                while (whole && ref.cpu.m_phase != 0 && !ref.cpu.m_halted);
            }
        } else if (kind < 8) {
            const std::uint64_t n = below(10) == 0 ? 60'000 + below(20'000) : below(700);
            const bool useBreaks = below(2) == 1;
            std::uint64_t ran = 0;
            batchTail.clear();
            inBatch = true;
            while (ran < n && !ref.cpu.m_halted &&
                   !(useBreaks && ref.cpu.m_phase == 0 && breaks.test(ref.cpu.m_PC))) {
                phase();
                ++ran;
            }
            inBatch = false;
            ASSERT_EQ(m.RunPhases(n, useBreaks ? &breaks : nullptr), ran) << op;
            expectBatch(ran);
        } else if (kind < 9) {
            const std::uint64_t n = below(8) == 0 ? 15'000 + below(5'000) : below(40);
            std::uint64_t ran = 0, ranPhases = 0;
            batchTail.clear();
            inBatch = true;
            while (ran < n && !ref.cpu.m_halted) {
                do {
                    phase();
                    ++ranPhases;
                } while (ref.cpu.m_phase != 0 && !ref.cpu.m_halted);
                ++ran;
            }
            inBatch = false;
            ASSERT_EQ(m.RunInstructions(n), ran) << op;
            expectBatch(ranPhases);
        } else if (kind < 12) {
            const std::uint32_t which = below(4);
            const ChangeKind kinds[] = {ChangeKind::Reset, ChangeKind::Poke, ChangeKind::Set,
                                        ChangeKind::AllReset};
            const std::string what[] = {"Reset", "poke", "set", "All Reset"};
            // A poke now and then puts a HLT into the loop; a reset gets out of it.
            const bool halt = below(3) == 0;
            const auto value = static_cast<std::uint8_t>(halt ? 0x0F : rng());
            const auto index = static_cast<std::uint16_t>(halt ? below(0x12) : below(512));
            auto change = [&](CProcessor& c) {
                if (which == 0) c.Reset(0);
                if (which == 1) c.m_memory[index] = value;
                if (which == 2) c.m_IX = value;
                if (which == 3) {
                    c.Reset(1);
                    LoadLoop(c);
                }
            };
            push(what[which]);
            change(ref.cpu);
            const bool resets = which == 0 || which == 3;
            if (resets) phases = 0;
            m.Change(kinds[which], change, resets);
            tavio::Entry e;
            e.kind = EntryKind::Change;
            e.change = kinds[which];
            e.after = MachineRegisters::Of(ref.cpu);
            e.phases = phases;
            expected.push_back(e);
        } else if (kind < 17) {
            for (std::uint32_t k = below(300); k-- > 0 && !HasFailure();) {
                const bool back = m.StepBackPhase();
                ASSERT_EQ(back, !record.empty()) << op;
                if (!back) break;
                const Entry e = pop();
                check(e);
                EXPECT_EQ(m.LastUndone(),
                          e.what.empty() ? "P" + std::to_string(e.registers.phase) : e.what);
                expectTakeBack(!e.what.empty(), e.what.empty() ? 1 : 0);
            }
        } else {
            for (std::uint32_t k = below(20); k-- > 0 && !HasFailure();) {
                const bool back = m.StepBackInstruction();
                ASSERT_EQ(back, !record.empty()) << op;
                if (!back) break;
                Entry e = pop();
                std::uint64_t count = e.what.empty() ? 1 : 0;
                if (e.what.empty()) {  // phases back to a P0, and not past a change
                    while (e.registers.phase != 0 && !record.empty() &&
                           record.back().what.empty()) {
                        e = pop();
                        ++count;
                    }
                }
                check(e);
                expectTakeBack(!e.what.empty(), count);
            }
        }
        ASSERT_EQ(Take(p), Take(ref.cpu)) << op;
        ASSERT_EQ(hash(p), hash(ref.cpu)) << op;
        ASSERT_EQ(m.Phases(), phases) << op;

        // The entries since the last operation: exactly the ones it made, in order.
        ASSERT_EQ(m.EntryEnd() - next, expected.size()) << op;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const tavio::Entry got = m.EntryAt(next + i), &want = expected[i];
            ASSERT_EQ(got.kind, want.kind) << op << " entry " << i;
            EXPECT_EQ(got.count, want.count) << op << " entry " << i;
            EXPECT_EQ(got.after, want.after) << op << " entry " << i;
            EXPECT_EQ(got.phases, want.phases) << op << " entry " << i;
            if (want.kind == EntryKind::Phase || want.kind == EntryKind::Batch) {
                EXPECT_EQ(got.before, want.before) << op << " entry " << i;
            }
            if (want.kind == EntryKind::Change) {
                EXPECT_EQ(got.change, want.change) << op;
            }
            if (want.kind == EntryKind::TakeBack) {
                EXPECT_EQ(got.undidChange, want.undidChange) << op << " entry " << i;
            }
            if (want.kind == EntryKind::Batch) {  // its last phases, re-executed
                const std::vector<tavio::Entry> last = m.BatchPhases(next + i, 3);
                ASSERT_EQ(last.size(), std::min<std::size_t>(3, batchTail.size())) << op;
                for (std::size_t j = 0; j < last.size(); ++j) {
                    const tavio::Entry& w = batchTail[batchTail.size() - last.size() + j];
                    EXPECT_EQ(last[j].before, w.before) << op << " phase " << j;
                    EXPECT_EQ(last[j].after, w.after) << op << " phase " << j;
                    EXPECT_EQ(last[j].phases, w.phases) << op << " phase " << j;
                }
            }
        }
        next = m.EntryEnd();
        expected.clear();
    }
}

}  // namespace
}  // namespace tavio::test
