// Runs N phases of the benchmark's program with Step(0), for counting machine instructions per
// phase:
//   valgrind --tool=callgrind --toggle-collect=RunPhases tavio_core_phases 10000000
// N is rounded up to a multiple of 32. A regression guard for the phase routines only: their
// speed is set by how well the processor predicts the dispatch, not by this count (see
// docs/speed.md and tavio_core_bench).
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "program.h"

namespace {

template <std::size_t... I>
inline void StepEach(CProcessor* p, std::index_sequence<I...>) {
    ((static_cast<void>(I), p->Step(0)), ...);
}

}  // namespace

// 32 steps per turn of the loop, so that the count is the core's and not the loop's: the loop
// adds 3 instructions per 32 phases.
extern "C" [[gnu::noinline]] void RunPhases(CProcessor* p, long n) {
    for (long i = 0; i < n; i += 32)
        StepEach(p, std::make_index_sequence<32>{});
}

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000000;
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    RunPhases(&p, n);
    std::printf("%ld phases, ACC=%02X PC=%02X\n", (n + 31) / 32 * 32, p.m_ACC, p.m_PC);
    return 0;
}
