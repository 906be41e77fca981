// The disassembly listing of the TAVIO memory, and one instruction in its notation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cstring.h"

namespace tavio {

// Bytes that the listing gives to an opcode: 1 or 2; 0 for 0x0F, which ends the walk. These
// are the listing's own lengths, which differ from execution for groups 5 and 7.
unsigned ListingLength(std::uint8_t opcode);

// The mnemonic the listing writes for an opcode, without padding: empty for the opcodes that
// have none (50-5F, 70-73, 78-7B).
std::string_view ListingMnemonic(std::uint8_t opcode);

// The listing of a 512-byte memory, walked from index 0x000 to the first 0x0F at an opcode
// position. A walk that reaches index 0x200 ends there with the closing line for 200; a
// two-byte instruction at 0x1FF shows 00 as its missing second byte. Never reads outside the
// 512 bytes.
CString DisassembleMemory(const std::uint8_t* memory);

// One instruction in the listing's notation without its column padding: "LD IX, 03",
// "BNZ 06", "ST ACC, (81)", "SRA IX", "HLT". The opcodes without a mnemonic give their
// operands alone ("ACC, 34"). operand is the second byte; it is ignored when the listing gives
// the opcode one byte. 0x0F reads "HLT".
std::string InstructionText(std::uint8_t opcode, std::uint8_t operand);

}  // namespace tavio
