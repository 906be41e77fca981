// libFuzzer target: the assembler on any text, with the checks that hold for every input (the
// listing of a clean result assembles back to it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assembler_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        tavio::testing::CheckAssemblerInput({reinterpret_cast<const char*>(data), size});
    if (!problem.empty()) {
        std::fprintf(stderr, "assembler check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
