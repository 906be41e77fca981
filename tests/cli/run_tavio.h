// Starts the built `tavio` as a child process with the given arguments and standard input, in
// the fixture folder, and collects its exit status, standard output and standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavio::test {

struct Outcome {
    int status = -1;  // exit status; 128 + signal number when a signal ended it
    std::string out;
    std::string err;
};

struct Redirect {
    std::string stdoutPath;  // when not empty, standard output goes to this file instead
};

Outcome RunTavio(const std::vector<std::string>& args, std::string_view input = {},
                 const Redirect& redirect = {});

// The contents of a fixture file, byte for byte.
std::string Fixture(const std::string& name);

}  // namespace tavio::test
