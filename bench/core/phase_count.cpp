// Runs N phases of the benchmark's program, for counting machine instructions per phase:
//   valgrind --tool=callgrind --toggle-collect=RunPhases tavio_core_phases 10000000
#include <cstdio>
#include <cstdlib>

#include "program.h"

// Eight steps per turn of the loop, so that the count is the core's and not the loop's.
extern "C" [[gnu::noinline]] void RunPhases(CProcessor* p, long n) {
    for (long i = 0; i < n; i += 8) {
        p->Step(0);
        p->Step(0);
        p->Step(0);
        p->Step(0);
        p->Step(0);
        p->Step(0);
        p->Step(0);
        p->Step(0);
    }
}

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000000;
    CProcessor p;
    tavio::bench::LoadMixedProgram(p);
    RunPhases(&p, n);
    std::printf("%ld phases, ACC=%02X PC=%02X\n", n, p.m_ACC, p.m_PC);
    return 0;
}
