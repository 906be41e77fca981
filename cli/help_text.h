// The text of `tavio --help` and of each command's own help.
#pragma once

#include <string>
#include <string_view>

namespace tavio::cli {

// The whole help.
std::string FullHelp();
// One command's part ("run", "disasm", "normalize", "exec", "test", "check", "asm"); empty for an
// unknown command.
std::string CommandHelp(std::string_view command);

}  // namespace tavio::cli
