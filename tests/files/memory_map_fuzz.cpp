// libFuzzer target: the memory map reader, its line splitting and its conversions against a
// plain reading with the C library's sscanf, and the listing and the writer of what it loads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "map_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        tavio::testing::CheckMemoryMapInput({reinterpret_cast<const char*>(data), size});
    if (!problem.empty()) {
        std::fprintf(stderr, "memory map check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
