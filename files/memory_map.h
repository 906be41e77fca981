// The memory map file: reading the hand-typing form, writing the 512-line form.
#pragma once

#include <cstdint>
#include <string>

#include "files/archive.h"

namespace tavio {

enum class LoadStatus {
    Complete,   // reached the end of the file, or the end of the address section
    Malformed,  // stopped at a malformed line; bytes read before it stay
    ReadError,  // the stream failed while reading
};

struct LoadResult {
    LoadStatus status = LoadStatus::Complete;
    unsigned long long line = 0;  // 1-based line where the load stopped (Malformed, ReadError)
    std::string reason;           // short English text for the command line ("line length 3")
};

// Reads a memory map from `archive` (loading) into `memory` (512 bytes), which the caller has
// zeroed. Never writes outside the 512 bytes.
LoadResult LoadMemoryMap(CArchive& archive, std::uint8_t* memory);

// The 512 lines of "%2.2X\r\n": 2048 bytes.
std::string FormatMemoryMap(const std::uint8_t* memory);

}  // namespace tavio
