// The checks that the script fuzz target makes on one input, shared with the test that
// replays its corpus.
#pragma once

#include <string>
#include <string_view>

namespace tavio::testing {

// Runs `script` through the script reader and the session (load lines are parsed but not run,
// counts are cut to a few thousand phases). Returns an empty string, or what went wrong.
std::string CheckScriptInput(std::string_view script);

}  // namespace tavio::testing
