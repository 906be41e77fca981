// What must hold for any input to the assembler, checked by the fuzz target and by the replay
// of its kept corpus.
#pragma once

#include <string>
#include <string_view>

namespace tavio::testing {

// Empty when every check passes, otherwise what failed.
std::string CheckAssemblerInput(std::string_view source);

}  // namespace tavio::testing
