// The seed of a randomised test: TAVIO_SEED when it is set, to replay a failure, otherwise a
// fresh one. It is printed either way, so that every run can be replayed.
#pragma once

#include <cstdlib>
#include <iostream>
#include <random>

namespace tavio::test {

inline unsigned TestSeed() {
    unsigned seed;
    if (const char* s = std::getenv("TAVIO_SEED"))
        seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    else
        seed = std::random_device{}();
    std::cout << "[ seed     ] TAVIO_SEED=" << seed << std::endl;
    return seed;
}

}  // namespace tavio::test
