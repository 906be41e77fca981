// The batch runner: CProcessor::RunPhases and RunInstructions at about one machine cycle per
// phase, exactly what the same number of Step(0) or Step(1) calls do.
//
// Whole instructions run in 256 handlers, one per opcode, each made of that opcode's phase
// routines (phases.h) inlined one after the other, on a copy of the registers in locals. Each
// handler ends in its own jump through the handler table on the next opcode (direct-threaded
// dispatch with computed goto), so the processor predicts each jump from the handler it comes
// from. The budget is counted down once per instruction; only HLT's handler leaves on a halt.
// Memory is not copied: a store into the program area is fetched by the next instruction.
//
// Computed goto is an extension that GCC and clang both implement; this file alone uses it.
// WebAssembly has no indirect jump: LLVM lowers each computed goto there to a switch of its own
// over all 256 handlers, so that build dispatches through one switch in a loop instead, which
// WebAssembly runs as one jump table (TAVIO_SWITCH_DISPATCH chooses it on any target).
#if defined(__wasm__) && !defined(TAVIO_SWITCH_DISPATCH)
#define TAVIO_SWITCH_DISPATCH 1
#endif
#ifndef TAVIO_SWITCH_DISPATCH
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
#endif

#include <cstdint>

#include "core/phases.h"
#include "core/processor.h"

namespace {

using namespace tavio::phases;

enum class Budget { Phases, Instructions };

// The handler list: M(op) for each opcode 0x00 to 0xFF.
// clang-format off
#define TAVIO_OPS16(M, hi) \
    M(hi##0) M(hi##1) M(hi##2) M(hi##3) M(hi##4) M(hi##5) M(hi##6) M(hi##7) \
    M(hi##8) M(hi##9) M(hi##A) M(hi##B) M(hi##C) M(hi##D) M(hi##E) M(hi##F)
#define TAVIO_OPS256(M) \
    TAVIO_OPS16(M, 0x0) TAVIO_OPS16(M, 0x1) TAVIO_OPS16(M, 0x2) TAVIO_OPS16(M, 0x3) \
    TAVIO_OPS16(M, 0x4) TAVIO_OPS16(M, 0x5) TAVIO_OPS16(M, 0x6) TAVIO_OPS16(M, 0x7) \
    TAVIO_OPS16(M, 0x8) TAVIO_OPS16(M, 0x9) TAVIO_OPS16(M, 0xA) TAVIO_OPS16(M, 0xB) \
    TAVIO_OPS16(M, 0xC) TAVIO_OPS16(M, 0xD) TAVIO_OPS16(M, 0xE) TAVIO_OPS16(M, 0xF)
// clang-format on

// Runs whole instructions from phase 0 while the budget (at most kSlice) allows another one
// (five phases, or one instruction) and, with kBreaks, until PC is in `breaks` before an
// instruction. Returns the budget left. m_phase must be 0 and the processor not halted. The
// budget is held as what is left over the least that another instruction needs, so that one
// subtraction and a sign test decide whether to go on. With kCount, the phases run are added
// to *counted (each handler adds its opcode's phase count, a constant). Never inlined into the
// loop of RunWhole: inside a loop, clang keeps fewer of the registers in machine registers.
//
// Under WebAssembly a slice is short (about a millisecond): a browser or node first runs a
// function as its quick baseline code and swaps in the optimized code only for the next call,
// so one long call would run at a fraction of the speed to its end (about 6x slower in node).
#ifdef __wasm__
constexpr std::uint64_t kSlice = std::uint64_t{1} << 20;
#else
constexpr std::uint64_t kSlice = std::uint64_t{1} << 62;
#endif

// Under WebAssembly the module's size counts: every RunInstructions there is the counting one
// with a set of breakpoints (an empty one when none is given), one handler set for whole
// instructions instead of three (about 7 KB of the gzipped module each); natively each form
// keeps its own, without a test or a count it does not need.
#ifdef __wasm__
constexpr bool kOneCountingRunner = true;
#else
constexpr bool kOneCountingRunner = false;
#endif

template <Budget B>
inline constexpr std::int64_t kLeast = B == Budget::Phases ? 5 : 1;

template <Budget B, bool kBreaks, bool kCount>
[[gnu::noinline]] std::uint64_t RunSlice(CProcessor& cpu, std::uint64_t budget,
                                         const CProcessor::BreakpointSet* breaks,
                                         std::uint64_t* counted) {
    if (budget < static_cast<std::uint64_t>(kLeast<B>)) return budget;
    if constexpr (kBreaks) {
        if (breaks->test(cpu.m_PC)) return budget;
    }
    std::int64_t left = static_cast<std::int64_t>(budget) - kLeast<B>;
    std::uint64_t phases = 0;

    Registers s{cpu.m_IR, cpu.m_MAR, {cpu.m_PC},     cpu.m_IX, cpu.m_ACC, cpu.m_ZF,    cpu.m_NF,
                cpu.m_VF, cpu.m_CF,  cpu.m_shiftOut, 0,        0,         cpu.m_memory};

    // What ends every handler: the budget, the halt, the breakpoints. The opcode that P1
    // fetches is the byte dispatched on (nothing is stored in between), so IR is written only
    // on the way out, and is no register of the loop.
#define TAVIO_HANDLER_END(op)                                           \
    left -= B == Budget::Phases ? std::int64_t{kShapes[op].phases} : 1; \
    if constexpr (kCount) phases += kShapes[op].phases;                 \
    if constexpr (kShapes[op].halts) {                                  \
        s.m_IR = op;                                                    \
        goto halted;                                                    \
    }                                                                   \
    if (left < 0) {                                                     \
        s.m_IR = op;                                                    \
        goto done;                                                      \
    }                                                                   \
    if constexpr (kBreaks) {                                            \
        if (breaks->test(s.m_PC)) {                                     \
            s.m_IR = op;                                                \
            goto done;                                                  \
        }                                                               \
    }

#ifdef TAVIO_SWITCH_DISPATCH
    for (;;) {
        switch (s.m_memory[s.m_PC]) {
#define TAVIO_HANDLER(op)        \
    case op:                     \
        WholeInstruction<op>(s); \
        TAVIO_HANDLER_END(op)    \
        continue;
            TAVIO_OPS256(TAVIO_HANDLER)
#undef TAVIO_HANDLER
        }
    }
#else
#define TAVIO_HANDLER_ADDRESS(op) &&handler_##op,
    static void* const kHandlers[256] = {TAVIO_OPS256(TAVIO_HANDLER_ADDRESS)};
#undef TAVIO_HANDLER_ADDRESS

    // The memory pointer made opaque, so that clang keeps it in a register of its own rather
    // than as an offset from `cpu` (it spills fewer values over the handlers this way).
    asm("" : "+r"(s.m_memory));
    goto* kHandlers[s.m_memory[s.m_PC]];

#define TAVIO_HANDLER(op)                   \
    handler_##op : WholeInstruction<op>(s); \
    TAVIO_HANDLER_END(op)                   \
    goto* kHandlers[s.m_memory[s.m_PC]];

    TAVIO_OPS256(TAVIO_HANDLER)
#undef TAVIO_HANDLER
#endif
#undef TAVIO_HANDLER_END

halted:
    cpu.m_halted = 1;
done:
    cpu.m_IR = s.m_IR;
    cpu.m_MAR = s.m_MAR;
    cpu.m_PC = s.m_PC;
    cpu.m_IX = s.m_IX;
    cpu.m_ACC = s.m_ACC;
    cpu.m_ZF = s.m_ZF;
    cpu.m_NF = s.m_NF;
    cpu.m_VF = s.m_VF;
    cpu.m_CF = s.m_CF;
    cpu.m_shiftOut = s.m_shiftOut;
    if constexpr (kCount) *counted += phases;
    return static_cast<std::uint64_t>(left + kLeast<B>);
}

#ifdef __wasm__
// Each slice is called through a pointer that the linker's optimizer cannot see through: it
// would otherwise inline RunSlice into its callers, up to a function that runs once for a whole
// long run, and a function is only ever swapped for its optimized code between two calls.
template <Budget B, bool kBreaks, bool kCount>
std::uint64_t (*volatile gRunPart)(CProcessor&, std::uint64_t, const CProcessor::BreakpointSet*,
                                   std::uint64_t*) = RunSlice<B, kBreaks, kCount>;
#endif

// RunSlice over any budget: budgets beyond kSlice run in slices.
template <Budget B, bool kBreaks, bool kCount = false>
std::uint64_t RunWhole(CProcessor& cpu, std::uint64_t budget,
                       const CProcessor::BreakpointSet* breaks, std::uint64_t* counted = nullptr) {
    for (;;) {
        const std::uint64_t beyond = budget > kSlice ? budget - kSlice : 0;
#ifdef __wasm__
        const std::uint64_t rest =
            gRunPart<B, kBreaks, kCount>(cpu, budget - beyond, breaks, counted);
#else
        const std::uint64_t rest =
            RunSlice<B, kBreaks, kCount>(cpu, budget - beyond, breaks, counted);
#endif
        // On with the rest only when the slice's end alone stopped it.
        if (beyond == 0 || rest >= static_cast<std::uint64_t>(kLeast<B>) || cpu.m_halted)
            return rest + beyond;
        budget = rest + beyond;
    }
}

#undef TAVIO_OPS256
#undef TAVIO_OPS16

}  // namespace

std::uint64_t CProcessor::RunPhases(std::uint64_t n, const BreakpointSet* breaks) {
    if (m_halted) return 0;
    if (m_phase > 4) return n;
    std::uint64_t left = n;
    // A half-done instruction (IR, MAR, IX or a flag may have been edited since its last
    // phase) runs on phase by phase.
    while (m_phase != 0 && left != 0) {
        RunPhase(m_phase);
        --left;
        if (m_halted) return n - left;
    }
    left = breaks ? RunWhole<Budget::Phases, true>(*this, left, breaks)
                  : RunWhole<Budget::Phases, false>(*this, left, nullptr);
    // The last phases, fewer than one instruction may need, one by one.
    while (left != 0 && !m_halted) {
        if (breaks && m_phase == 0 && breaks->test(m_PC)) break;
        RunPhase(m_phase);
        --left;
    }
    return n - left;
}

std::uint64_t CProcessor::RunInstructions(std::uint64_t n, const BreakpointSet* breaks) {
    // With breakpoints (and under WebAssembly always) through the counting form: a handler
    // set fewer in the program.
    if (breaks || kOneCountingRunner) {
        std::uint64_t phases = 0;
        return RunInstructions(n, phases, breaks);
    }
    if (m_halted || n == 0) return 0;
    if (m_phase > 4) return n;
    std::uint64_t left = n;
    if (m_phase != 0) {
        FinishInstruction();
        --left;
        if (m_halted) return 1;
    }
    return n - RunWhole<Budget::Instructions, false>(*this, left, nullptr);
}

std::uint64_t CProcessor::RunInstructions(std::uint64_t n, std::uint64_t& phases,
                                          const BreakpointSet* breaks) {
    phases = 0;
    if (m_halted || n == 0) return 0;
    if (m_phase > 4) return n;
    std::uint64_t left = n;
    if (m_phase != 0) {
        phases = FinishInstruction();
        --left;
        if (m_halted) return 1;
    }
    if constexpr (kOneCountingRunner) {
        static const BreakpointSet none;
        return n - RunWhole<Budget::Instructions, true, true>(*this, left, breaks ? breaks : &none,
                                                              &phases);
    } else {
        return n -
               (breaks
                    ? RunWhole<Budget::Instructions, true, true>(*this, left, breaks, &phases)
                    : RunWhole<Budget::Instructions, false, true>(*this, left, nullptr, &phases));
    }
}
