// The disassembly listing of the TAVIO memory.
#pragma once

#include <cstdint>

#include "core/processor.h"  // CString

namespace tavio {

// Bytes that the listing gives to an opcode: 1 or 2; 0 for 0x0F, which ends the walk. These
// are the listing's own lengths, which differ from execution for groups 5 and 7.
unsigned ListingLength(std::uint8_t opcode);

// The listing of a 512-byte memory, walked from index 0x000 to the first 0x0F at an opcode
// position. A walk that reaches index 0x200 ends there with the closing line for 200; a
// two-byte instruction at 0x1FF shows 00 as its missing second byte. Never reads outside the
// 512 bytes.
CString DisassembleMemory(const std::uint8_t* memory);

}  // namespace tavio
