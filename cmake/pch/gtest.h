// Headers that nearly every test file includes, compiled once per test program.
#pragma once
// Only library headers follow: compiled as the system headers they are, as without the
// precompiling.
#pragma GCC system_header

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
