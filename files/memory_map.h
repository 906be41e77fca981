// The memory map file: reading the hand-typing form, writing the 512-line form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "files/archive.h"

namespace tavio {

enum class LoadStatus {
    Complete,   // reached the end of the file, or the end of the address section
    Malformed,  // stopped at a malformed line; bytes read before it stay
    ReadError,  // the stream failed while reading
};

struct LoadResult {
    // Of a malformed line, the text kept to quote it: its first bytes, without the line end.
    static constexpr std::size_t kKeptLineBytes = 80;

    LoadStatus status = LoadStatus::Complete;
    unsigned long long line = 0;   // 1-based line where the load stopped (Malformed, ReadError)
    MapCode code = MapCode::None;  // why, for each front end to word (core/catalogue.h)
    std::vector<std::string> arguments;  // the code's arguments
    std::string lineText;                // the malformed line as read, up to kKeptLineBytes bytes
    bool lineCut = false;                // the line goes on past lineText
};

// The reason of a stopped load in `language`: "line length 3 (2 or 5 expected)".
std::string ReasonText(const LoadResult& result, Language language);

// Reads a memory map from `archive` (loading) into `memory` (512 bytes), which the caller has
// zeroed. Never writes outside the 512 bytes.
LoadResult LoadMemoryMap(CArchive& archive, std::uint8_t* memory);

// The 512 lines of "%2.2X\r\n": 2048 bytes.
std::string FormatMemoryMap(const std::uint8_t* memory);

}  // namespace tavio
