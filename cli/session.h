// What every command does with the processor: load a memory map as the panel's Open does, and
// run phases until the processor halts or a limit is reached.
#pragma once

#include <cstdint>
#include <string>

#include "core/processor.h"

namespace tavio::cli {

struct LoadReport {
    enum class Outcome {
        Loaded,      // the whole file was read
        Malformed,   // stopped at a malformed line; memory keeps what was read before it
        Unreadable,  // could not be opened (nothing changed) or failed while reading
    };
    Outcome outcome = Outcome::Loaded;
    std::string message;  // "PATH:LINE: reason" or "PATH: system reason"; empty when Loaded
};

// Opens path ("-" is standard input); if that works, Reset(1) and reads the memory map into
// cpu.m_memory.
LoadReport LoadFile(CProcessor& cpu, const std::string& path);

// Step(whole) until cpu halts or maxSteps steps have run; returns the number run.
inline std::uint64_t RunSteps(CProcessor& cpu, std::uint64_t maxSteps, int whole = 0) {
    return whole ? cpu.RunInstructions(maxSteps) : cpu.RunPhases(maxSteps);
}

}  // namespace tavio::cli
