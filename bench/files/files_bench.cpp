#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "files/archive.h"
#include "files/disassembler.h"
#include "files/memory_map.h"

namespace {

using Memory = std::array<std::uint8_t, 512>;

Memory RandomMemory(bool withoutHalt) {
    std::mt19937 random(12345);
    Memory memory{};
    for (auto& byte : memory) {
        byte = static_cast<std::uint8_t>(random());
        if (withoutHalt && byte == 0x0F) byte = 0x0E;  // the walk then covers all 512 bytes
    }
    return memory;
}

void Load(benchmark::State& state, const std::string& text) {
    Memory memory{};
    for (auto _ : state) {
        std::istringstream in(text);
        CArchive archive(in);
        memory.fill(0);
        const tavio::LoadResult result = tavio::LoadMemoryMap(archive, memory.data());
        benchmark::DoNotOptimize(result.status);
        benchmark::DoNotOptimize(memory.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The saved form: 512 lines of two digits and CR LF.
void BM_LoadSavedMap(benchmark::State& state) {
    const Memory memory = RandomMemory(false);
    Load(state, tavio::FormatMemoryMap(memory.data()));
}
BENCHMARK(BM_LoadSavedMap);

// A hand-typed form of 512 lines: 200 five-character lines, the separator, 311 address lines.
void BM_LoadHandTypedMap(benchmark::State& state) {
    const Memory memory = RandomMemory(false);
    std::string text;
    char line[32];
    for (unsigned i = 0; i < 400; i += 2) {
        std::snprintf(line, sizeof line, "%2.2X %2.2X\n", memory[i], memory[i + 1]);
        text += line;
    }
    text += "# data area\n";
    for (unsigned i = 400; i < 711; ++i) {
        std::snprintf(line, sizeof line, "%X %2.2X\n", i % 512, memory[i % 512]);
        text += line;
    }
    Load(state, text);
}
BENCHMARK(BM_LoadHandTypedMap);

// One address line of a mebibyte of blanks before its two numbers.
void BM_LoadLongAddressLine(benchmark::State& state) {
    Load(state, "#\n" + std::string(1 << 20, ' ') + "10 AB\n");
}
BENCHMARK(BM_LoadLongAddressLine);

void BM_FormatMemoryMap(benchmark::State& state) {
    const Memory memory = RandomMemory(false);
    for (auto _ : state) {
        std::string text = tavio::FormatMemoryMap(memory.data());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_FormatMemoryMap);

// The listing of a full memory: 512 bytes without a 0x0F that ends the walk early.
void BM_DisassembleFullMemory(benchmark::State& state) {
    const Memory memory = RandomMemory(true);
    std::size_t size = 0;
    for (auto _ : state) {
        CString listing = tavio::DisassembleMemory(memory.data());
        size = listing.size();
        benchmark::DoNotOptimize(listing.data());
    }
    state.counters["listing_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_DisassembleFullMemory);

}  // namespace

BENCHMARK_MAIN();
