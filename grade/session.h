// What every command does with the processor: load a memory map as the panel's Open does, and
// run phases until the processor halts or a limit is reached, all through tavio::Machine.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/machine.h"
#include "core/processor.h"
#include "files/memory_map.h"

namespace tavio::grade {

struct LoadReport {
    enum class Outcome {
        Loaded,      // the whole file was read
        Empty,       // the file holds no byte: memory is all zeros
        Malformed,   // stopped at a malformed line; memory keeps what was read before it
        Unreadable,  // could not be opened (nothing changed) or failed while reading
    };
    Outcome outcome = Outcome::Loaded;
    // "PATH:LINE: reason", "PATH: system reason" or "PATH: empty file"; empty when Loaded.
    // PATH is shown as EscapeText shows it.
    std::string message;
    unsigned long long line = 0;  // the line where a malformed map stopped
    LoadResult stop;      // of a malformed map, the reader's result: its code, arguments and line
    bool opened = false;  // the file opened: a load resets and stores what was read
};

// True once Main found descriptor 0 closed at start (it is then /dev/null): "-" operands and
// `load -` are refused rather than reading nothing.
bool StandardInputClosed();
void SetStandardInputClosed(bool closed);
inline constexpr const char* kStandardInputClosed = "standard input is closed";

// Reads the memory map at path ("-" is standard input) into `memory` (zeroed first). Nothing
// else changes; the report says how it went.
LoadReport ReadMap(const std::string& path,
                   std::array<std::uint8_t, CProcessor::kMemorySize>& memory);

// The same for a map already read into `bytes`; path names it in messages.
LoadReport ReadMapText(const std::string& path, std::string_view bytes,
                       std::array<std::uint8_t, CProcessor::kMemorySize>& memory);

// A full reset, then `memory` as the loaded map: one change of the machine (a load), which
// zeroes its phase count; `extra` is kept with the entry (the grader's case name).
void ApplyLoad(Machine& machine, const std::array<std::uint8_t, CProcessor::kMemorySize>& memory,
               std::any extra = {});

// Opens path; if that works, a full reset and the memory map, through the machine. An
// unreadable file changes nothing.
LoadReport LoadFile(Machine& machine, const std::string& path);

// Step(whole) until the processor halts or maxSteps steps have run; returns the number run.
inline std::uint64_t RunSteps(Machine& machine, std::uint64_t maxSteps, int whole = 0) {
    return whole ? machine.RunInstructions(maxSteps) : machine.RunPhases(maxSteps);
}

}  // namespace tavio::grade
