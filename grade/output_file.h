// SaveText: writes a whole output file (asm -o, test --output) with the files library's save,
// so that a failed write leaves nothing partial: an existing file stays as it was and a new one
// is not made. A FIFO waits at most kReaderTimeoutMs for its reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavio::grade {

inline constexpr int kReaderTimeoutMs = 10000;

// "" when every byte is in place; otherwise the reason for the message: the system's text for
// the errno, or "no reader opened the FIFO within 10 seconds".
std::string SaveText(const std::string& path, std::string_view text);

// No command overwrites its own input. The message naming both when `output` (a path; "-" or
// empty for standard output, checked through descriptor 1) is the same file as one of `inputs`
// (the same device and inode, symbolic links followed, hard links alike), or "" when none is.
// An output that does not exist yet, standard input ("-") and a descriptor that is no file
// (a terminal, a pipe) are no input's.
std::string SameFileMessage(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace tavio::grade
