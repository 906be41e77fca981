// SaveText: writes a whole output file (asm -o, test --output) with the files library's save,
// so that a failed write leaves nothing partial: an existing file stays as it was and a new one
// is not made. A FIFO waits at most kReaderTimeoutMs for its reader.
#pragma once

#include <string>
#include <string_view>

namespace tavio::grade {

inline constexpr int kReaderTimeoutMs = 10000;

// "" when every byte is in place; otherwise the reason for the message: the system's text for
// the errno, or "no reader opened the FIFO within 10 seconds".
std::string SaveText(const std::string& path, std::string_view text);

}  // namespace tavio::grade
