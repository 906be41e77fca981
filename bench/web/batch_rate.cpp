// The batch runner's speed on one build: phases per second of CProcessor::RunPhases on the
// benchmark's mixed loop and on tests/cli/data/loop.map, the best of several timed slices.
// Built natively (release) and for WebAssembly (web); bench/web/speed.sh runs both side by
// side and prints their ratio.
//   batch_rate [SECONDS]    prints "mixed PHASES_PER_SECOND" and "loop.map PHASES_PER_SECOND"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/core/program.h"

namespace {

void LoadLoopProgram(CProcessor& p) {  // tests/cli/data/loop.map: ADD ACC,(80); BA 00
    p.Reset(1);
    const std::uint8_t bytes[] = {0xB5, 0x80, 0x30, 0x00};
    for (unsigned i = 0; i < sizeof bytes; ++i)
        p.m_memory[i] = bytes[i];
    p.m_memory[0x180] = 0x03;
}

// The best rate over slices of 20 M phases each, for `seconds` of wall time in all.
double BestRate(void (*load)(CProcessor&), double seconds) {
    using Clock = std::chrono::steady_clock;
    constexpr std::uint64_t kSlice = 20000000;
    CProcessor p;
    load(p);
    double best = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t checksum = 0;
    do {
        const auto start = Clock::now();
        const std::uint64_t ran = p.RunPhases(kSlice);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        checksum += p.m_ACC + ran;
        if (ran != kSlice) {
            std::fprintf(stderr, "batch_rate: the program halted\n");
            std::exit(1);
        }
        if (took > 0 && kSlice / took > best) best = static_cast<double>(kSlice) / took;
    } while (Clock::now() < end);
    // The state is used, so that no part of the run can be left out.
    if (checksum == 0) std::printf("(checksum 0)\n");
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 1.0;
    std::printf("mixed %.0f\n", BestRate(tavio::bench::LoadMixedProgram, seconds));
    std::printf("loop.map %.0f\n", BestRate(LoadLoopProgram, seconds));
    return 0;
}
