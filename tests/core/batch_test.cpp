// The batch runner (RunPhases, RunInstructions) against the same number of Step(0) or Step(1)
// calls, from random states and on fixed programs at many limits. The seed is printed so that a
// failure can be replayed with TAVIO_SEED=<seed>.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/core/program.h"
#include "core_test_support.h"

namespace tavio::test {
namespace {

using Breaks = CProcessor::BreakpointSet;

// The documented meaning of RunPhases, one Step(0) at a time.
std::uint64_t PhasesByStep(CProcessor& p, std::uint64_t n, const Breaks* breaks) {
    std::uint64_t ran = 0;
    while (ran < n && !p.m_halted) {
        if (breaks && p.m_phase == 0 && breaks->test(p.m_PC)) break;
        p.Step(0);
        ++ran;
    }
    return ran;
}

// The documented meaning of RunInstructions, one Step(1) at a time.
std::uint64_t InstructionsByStep(CProcessor& p, std::uint64_t n, const Breaks* breaks) {
    std::uint64_t ran = 0;
    while (ran < n && !p.m_halted) {
        if (breaks && p.m_phase == 0 && breaks->test(p.m_PC)) break;
        p.Step(1);
        ++ran;
    }
    return ran;
}

// The phases that n calls of Step(1) run, as Step(0) calls until m_phase is back at 0.
std::uint64_t PhasesOfInstructions(CProcessor p, std::uint64_t n, const Breaks* breaks) {
    std::uint64_t phases = 0;
    if (p.m_phase > 4) return 0;
    for (std::uint64_t ran = 0; ran < n && !p.m_halted; ++ran) {
        if (breaks && p.m_phase == 0 && breaks->test(p.m_PC)) break;
        do {
            p.Step(0);
            ++phases;
        } while (p.m_phase != 0 && !p.m_halted);
    }
    return phases;
}

// Runs both ways from `start` and returns "" when they agree, or what differs. RunInstructions
// runs in both forms, the one that counts phases on a copy of its own.
std::string Compare(const CProcessor& start, std::uint64_t n, const Breaks* breaks, bool whole) {
    CProcessor batch = start, stepped = start, counting = start;
    const std::uint64_t got = whole ? batch.RunInstructions(n, breaks) : batch.RunPhases(n, breaks);
    const std::uint64_t want =
        whole ? InstructionsByStep(stepped, n, breaks) : PhasesByStep(stepped, n, breaks);
    std::ostringstream why;
    if (got != want) why << "returned " << got << ", Step gives " << want << "; ";
    if (whole) {
        std::uint64_t phases = 12345;
        const std::uint64_t counted = counting.RunInstructions(n, phases, breaks);
        const std::uint64_t wantPhases = PhasesOfInstructions(start, n, breaks);
        if (counted != want) why << "counting form returned " << counted << "; ";
        if (phases != wantPhases)
            why << "counted " << phases << " phases, Step(0) ran " << wantPhases << "; ";
        if (!(Take(counting) == Take(stepped)))
            why << "counting form's state " << Take(counting) << "; ";
        if (std::memcmp(counting.m_memory, stepped.m_memory, sizeof counting.m_memory) != 0)
            why << "counting form's memory differs; ";
    }
    if (!(Take(batch) == Take(stepped)))
        why << "state " << Take(batch) << ", Step gives " << Take(stepped) << "; ";
    for (int i = 0; i < CProcessor::kMemorySize; ++i) {
        if (batch.m_memory[i] != stepped.m_memory[i]) {
            why << "memory[" << std::hex << i << "] = " << int{batch.m_memory[i]} << ", Step gives "
                << int{stepped.m_memory[i]} << std::dec << "; ";
            break;
        }
    }
    return why.str();
}

// One seed for the whole test program, printed once.
unsigned Seed() {
    static const unsigned seed = tavio::test::TestSeed();
    return seed;
}

std::uint64_t RandomLimit(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return rng() % 8;
        case 1: return rng() % 40;
        case 2: return rng() % 400;
        default: return rng() % 5000;
    }
}

// Random memory holds HLT (opcodes 08 to 0F) often, so most runs end within a few dozen
// instructions; without it they run to the limit through every opcode.
TEST(Batch, RandomStatesAgreeWithStep) {
    const unsigned seed = Seed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 20000; ++round) {
        CProcessor p = RandomState(rng);
        if (round % 2) {
            for (int i = 0; i < 256; ++i)
                if (p.m_memory[i] >= 0x08 && p.m_memory[i] <= 0x0F) p.m_memory[i] = 0x00;
        }
        Breaks breaks;
        const bool withBreaks = rng() % 3 == 0;
        if (withBreaks) {
            for (unsigned k = rng() % 4; k > 0; --k)
                breaks.set(rng() % 256);
            if (rng() % 4 == 0) breaks.set(p.m_PC);
        }
        const bool whole = rng() % 4 == 0;
        const std::uint64_t n = RandomLimit(rng);
        ASSERT_EQ(Compare(p, n, withBreaks ? &breaks : nullptr, whole), "")
            << "seed " << seed << " round " << round
            << (whole ? " RunInstructions(" : " RunPhases(") << n << ")"
            << (withBreaks ? " with breakpoints" : "");
    }
}

struct Program {
    const char* name;
    std::vector<std::pair<int, std::vector<int>>> pieces;  // (index, bytes) pairs
};

CProcessor Loaded(const Program& program) {
    CProcessor p;
    if (std::string(program.name) == "mixed") {
        tavio::bench::LoadMixedProgram(p);
        return p;
    }
    for (const auto& [at, bytes] : program.pieces) {
        int i = at;
        for (int b : bytes)
            p.m_memory[i++] = static_cast<std::uint8_t>(b);
    }
    return p;
}

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"mixed", {}},
        // ADD ACC,(80); BA 00: nine phases a turn, ACC wraps.
        {"loop", {{0x00, {0xB5, 0x80, 0x30, 0x00}}, {0x180, {0x03}}}},
        // Sums four bytes with a count-down loop, stores the sum and halts.
        {"sum",
         {{0x00, {0x62, 0x00, 0x6A, 0x04, 0xB7, 0x7F, 0xAA, 0x01, 0x31, 0x04, 0x75, 0x90, 0x0F}},
          {0x180, {0x05, 0x07, 0x01, 0x0A}}}},
        // Writes opcodes into itself: ST ACC,[06] puts ADD ACC,IX (B1) into the very next
        // instruction, which runs as such; then HLT (08), stored through IX+d over the BA at
        // 0C, halts it.
        {"self-modifying",
         {{0x00,
           {0x62, 0xB1, 0x6A, 0x01, 0x74, 0x06, 0x00, 0x62, 0x08, 0x76, 0x0B, 0x00, 0x30, 0x00}}}},
        {"NOPs", {}},
    };
    return programs;
}

constexpr std::uint64_t kLimits[] = {0, 1, 2, 3, 4, 5, 7, 29, 1000, 99999, 2000000, 5000003};

TEST(Batch, ProgramsAgreeWithStepAtEveryLimit) {
    for (const Program& program : Programs()) {
        const CProcessor start = Loaded(program);
        for (std::uint64_t n : kLimits) {
            EXPECT_EQ(Compare(start, n, nullptr, false), "")
                << program.name << " RunPhases(" << n << ")";
            EXPECT_EQ(Compare(start, n, nullptr, true), "")
                << program.name << " RunInstructions(" << n << ")";
        }
    }
}

// Stopped at every possible phase by the limit, and then run on: a batch run picks up a
// half-done instruction where the previous one left it.
TEST(Batch, RunsPickUpWhereTheLimitStopped) {
    for (const Program& program : Programs()) {
        CProcessor batch = Loaded(program), stepped = batch;
        for (std::uint64_t n :
             {1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 29u, 1u, 1u, 1u, 1u, 1u, 1000u, 3u}) {
            ASSERT_EQ(batch.RunPhases(n), PhasesByStep(stepped, n, nullptr)) << program.name;
            ASSERT_EQ(Take(batch), Take(stepped)) << program.name << " after " << n;
            ASSERT_EQ(std::memcmp(batch.m_memory, stepped.m_memory, sizeof batch.m_memory), 0);
        }
    }
}

TEST(Batch, BreakpointsStopBeforeTheirInstruction) {
    struct Case {
        const char* program;
        std::initializer_list<int> addresses;
        int stopPC;
        std::uint64_t phases;  // how many phases ran before the stop
    } const cases[] = {
        {"mixed", {0x12}, 0x12, 38},        // the first SUB IX,01, reached by the BLT
        {"mixed", {0x16, 0x14}, 0x14, 42},  // the first of the two that the loop reaches
        {"mixed", {0x00}, 0x00, 0},         // the state at entry counts
        {"loop", {0x02}, 0x02, 5},
        {"sum", {0x0A}, 0x0A, 60},  // after four turns of the loop
        {"sum", {0x77}, 0x0D, 68},  // never reached: runs to HLT
    };
    for (const Case& c : cases) {
        const Program* program = nullptr;
        for (const Program& q : Programs())
            if (std::string(q.name) == c.program) program = &q;
        Breaks breaks;
        for (int a : c.addresses)
            breaks.set(static_cast<std::size_t>(a));
        CProcessor p = Loaded(*program);
        EXPECT_EQ(p.RunPhases(1000000, &breaks), c.phases) << c.program;
        EXPECT_EQ(p.m_PC, c.stopPC) << c.program;
        EXPECT_EQ(p.m_phase, 0) << c.program;
        // RunInstructions stops at the same place, in whole instructions.
        CProcessor q = Loaded(*program);
        std::uint64_t phases = 0;
        q.RunInstructions(1000000, phases, &breaks);
        EXPECT_EQ(phases, c.phases) << c.program;
        EXPECT_EQ(q.m_PC, c.stopPC) << c.program;
        for (std::uint64_t n : kLimits) {
            EXPECT_EQ(Compare(Loaded(*program), n, &breaks, false), "")
                << c.program << " RunPhases(" << n << ") with breakpoints";
            EXPECT_EQ(Compare(Loaded(*program), n, &breaks, true), "")
                << c.program << " RunInstructions(" << n << ") with breakpoints";
        }
    }
}

// Limits beyond 2^62 run in parts; the count stays exact. "sum" halts after 16 instructions,
// 68 phases.
TEST(Batch, HugeLimitsRunToTheHalt) {
    const Program& sum = Programs()[2];
    ASSERT_EQ(std::string(sum.name), "sum");
    for (std::uint64_t n :
         {~std::uint64_t{0}, (std::uint64_t{1} << 62) + 3, std::uint64_t{1} << 62}) {
        CProcessor p = Loaded(sum);
        EXPECT_EQ(p.RunPhases(n), 68u) << n;
        EXPECT_EQ(p.m_halted, 1) << n;
        CProcessor q = Loaded(sum);
        EXPECT_EQ(q.RunInstructions(n), 16u) << n;
        EXPECT_EQ(Take(q), Take(p)) << n;
        CProcessor r = Loaded(sum);
        std::uint64_t phases = 0;
        EXPECT_EQ(r.RunInstructions(n, phases), 16u) << n;
        EXPECT_EQ(phases, 68u) << n;
    }
}

TEST(Batch, NoPhaseCanRunAboveFourOrWhileHalted) {
    const std::uint64_t huge = 1'000'000'000'000'000ull;
    CProcessor p;
    p.m_phase = 5;
    EXPECT_EQ(p.RunPhases(huge), huge);
    EXPECT_EQ(p.RunInstructions(huge), huge);
    std::uint64_t phases = 1;
    EXPECT_EQ(p.RunInstructions(huge, phases), huge);
    EXPECT_EQ(phases, 0u);
    EXPECT_EQ(p.m_phase, 5);
    EXPECT_EQ(p.m_PC, 0);
    p.m_halted = 1;
    EXPECT_EQ(p.RunPhases(huge), 0u);
    EXPECT_EQ(p.RunInstructions(huge), 0u);
    EXPECT_EQ(p.RunInstructions(huge, phases), 0u);
    EXPECT_EQ(phases, 0u);
}

}  // namespace
}  // namespace tavio::test
