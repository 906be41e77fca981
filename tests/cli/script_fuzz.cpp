// libFuzzer target: the script reader, the parser of every script word and the session that
// runs them (loads parsed but not run, counts cut short).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        tavio::testing::CheckScriptInput({reinterpret_cast<const char*>(data), size});
    if (!problem.empty()) {
        std::fprintf(stderr, "script check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
