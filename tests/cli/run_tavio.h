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
    std::string stdoutPath;           // when not empty, standard output goes to this file instead
    bool closeStdin = false;          // descriptor 0 closed when tavio starts
    bool closeStdout = false;         // descriptor 1 closed when tavio starts
    bool stdoutToClosedPipe = false;  // standard output a pipe whose reader has gone
    long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes, when not negative
    long addressSpaceLimit = -1;      // RLIMIT_AS in bytes, when not negative
    std::string directory;            // the folder it runs in; default: the fixture folder
};

inline Redirect ToFile(const std::string& path) {
    Redirect r;
    r.stdoutPath = path;
    return r;
}

// Under AddressSanitizer an address-space limit cannot be set (its shadow memory needs
// terabytes of it): tests of memory bounds skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceLimits = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSpaceLimits = false;
#else
inline constexpr bool kAddressSpaceLimits = true;
#endif
#else
inline constexpr bool kAddressSpaceLimits = true;
#endif

Outcome RunTavio(const std::vector<std::string>& args, std::string_view input = {},
                 const Redirect& redirect = {});

// The contents of a fixture file, byte for byte.
std::string Fixture(const std::string& name);

// The contents of any file, byte for byte ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace tavio::test
