// Whether this build of the command line can run work on threads.
#pragma once

namespace tavio::cli {

// Whether this build runs cases on threads. A WebAssembly build without thread support (node's
// tavio, the page) runs any --jobs N as one job, after one note on standard error.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kHasThreads = false;
#else
inline constexpr bool kHasThreads = true;
#endif
// The note of a build without threads for --jobs N with N above 1.
inline constexpr const char* kNoThreadsNote = "this build has no threads: --jobs runs one job";

}  // namespace tavio::cli
