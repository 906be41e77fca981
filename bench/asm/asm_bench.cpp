// The assembler on a source of 10 000 lines (the target: at most 5 ms) and on the listing of
// a memory whose walk covers all 512 bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "core/assembler.h"
#include "core/listing.h"

namespace {

// Times the assembler on two texts that are built before the timed loops start. One is generated
// line by line and assembled once as a check, so a source with errors is reported instead of
// timed. The other is the disassembler's own output for a pseudo-random memory, fed back to the
// assembler. Both report bytes of text per second.
constexpr int kLines = 10000;

// What a long teaching source holds: comments and blank lines, named constants, labels, a
// program that fills most of the program area with every operand form, and a data table.
std::string LongSource() {
    std::string source;
    int lines = 0;
    // Counts one line per call, so a text passed in must hold no newline of its own or the total
    // would drift from kLines.
    const auto line = [&](const std::string& text) {
        source += text;
        source += '\n';
        ++lines;
    };
    char text[128];
    line("; A long program: constants, a loop over every operand form, a data table.");
    for (int i = 0; i < 2500; ++i) {
        // The value stays within a byte: at most 7FH + 7 = 86H, reached at i = 127.
        std::snprintf(text, sizeof text, "K%d    EQU %02XH + %d   ; constant %d", i, i & 0x7F,
                      i % 8, i);
        line(text);
        if (i % 4 == 0) line("");
    }
    line("        ORG 0");
    const char* const forms[] = {"LD ACC, (IX+TABLE)", "ADD ACC, K%d",   "ST ACC, (SUM)",
                                 "SUB IX, 0x01",       "CMP ACC, [K%d]", "AND IX, (TABLE+3)",
                                 "EOR ACC, IX",        "SRA ACC",        "BNZ LOOP%d"};
    int position = 0;
    // Nine forms take 16 bytes, so 15 rounds (135 statements) end exactly at F0.
    for (int i = 0; position < 0xF0; ++i) {
        std::snprintf(text, sizeof text, "LOOP%d:", i);
        line(text);
        const char* form = forms[i % 9];
        char statement[64];
        // Forms without %d ignore the extra argument. i / 2 names a constant or label already
        // defined: i = 8 gives BNZ LOOP4.
        std::snprintf(statement, sizeof statement, form, i / 2);
        std::snprintf(text, sizeof text, "        %-24s ; step %d of the loop", statement, i);
        line(text);
        line("; ---------------------------------------------------------------------");
        // Forms 6 and 7 (EOR ACC, IX and SRA ACC) count one byte, the others two; a new form needs
        // its size here.
        position += i % 9 == 6 || i % 9 == 7 ? 1 : 2;
    }
    line("        HLT");
    line("        ORG 100");
    line("TABLE:  DB 01, 02, 03, 04, 05, 06, 07, 08");
    line("SUM:    DS 8");
    for (int i = 0; i < 29; ++i) {
        std::snprintf(text, sizeof text,
                      "        DB %02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X", i, i + 1, i + 2,
                      i + 3, i + 4, i + 5, i + 6, i + 7);
        line(text);
    }
    // Pads to exactly kLines. The number i keeps the END labels distinct.
    for (int i = 0; lines < kLines; ++i) {
        std::snprintf(text, sizeof text, i % 2 ? "END%d:" : "* note %d: nothing more to place", i);
        line(text);
    }
    return source;
}

void AssembleLongSource(benchmark::State& state) {
    const std::string source = LongSource();
    const tavio::Assembly check = tavio::Assemble(source);
    if (check.HasErrors()) {
        state.SkipWithError(tavio::DiagnosticText(check.diagnostics.front()).c_str());
        return;
    }
    for (auto _ : state) {
        tavio::Assembly a = tavio::Assemble(source);
        benchmark::DoNotOptimize(a.image.data());
    }
    state.counters["lines"] = kLines;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(AssembleLongSource)->Unit(benchmark::kMillisecond);

void AssembleWholeListing(benchmark::State& state) {
    // The fixed seed gives the same listing in every run, so timings stay comparable.
    std::mt19937 random(12345);
    std::array<std::uint8_t, 512> memory{};
    for (auto& byte : memory) {
        byte = static_cast<std::uint8_t>(random());
        if (byte == 0x0F) byte = 0x0E;  // the walk covers all 512 bytes
    }
    const std::string listing = tavio::DisassembleMemory(memory.data());
    for (auto _ : state) {
        tavio::Assembly a = tavio::Assemble(listing);
        benchmark::DoNotOptimize(a.image.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing.size()));
}
BENCHMARK(AssembleWholeListing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
