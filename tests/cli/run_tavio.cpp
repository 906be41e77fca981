#include "run_tavio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/assembler.h"

namespace tavio::test {
namespace {

// The child shares the file offset and leaves it at the end of its output, so reading starts with
// a rewind.
std::string ReadAll(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

}  // namespace

// Runs command[0] with the rest of `command`, then `args`, as its arguments.
Outcome RunProgram(const std::vector<std::string>& command, const std::vector<std::string>& args,
                   std::string_view input, const Redirect& redirect) {
    // Temporary files rather than pipes: a child that writes megabytes can never block on us.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (in == nullptr || out == nullptr || err == nullptr) throw std::runtime_error("tmpfile");
    if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
    std::fflush(in);
    std::rewind(in);

    std::vector<char*> argv;
    std::vector<std::string> copies = command;
    copies.insert(copies.end(), args.begin(), args.end());
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (redirect.stdoutToClosedPipe) {
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        close(pipeFds[0]);
    }
    const std::string directory =
        redirect.directory.empty() ? std::string(TAVIO_CLI_DATA) : redirect.directory;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int outFd = fileno(out);
        if (!redirect.stdoutPath.empty()) outFd = open(redirect.stdoutPath.c_str(), O_WRONLY);
        if (redirect.stdoutToClosedPipe) outFd = pipeFds[1];
        if (outFd < 0 || dup2(fileno(in), 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(fileno(err), 2) < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        // The child starts as a shell would start it: default signal actions.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (redirect.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(redirect.fileSizeLimit),
                               static_cast<rlim_t>(redirect.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (redirect.addressSpaceLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(redirect.addressSpaceLimit),
                               static_cast<rlim_t>(redirect.addressSpaceLimit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        if (redirect.closeStdin) close(0);
        if (redirect.closeStdout) close(1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (redirect.stdoutToClosedPipe) close(pipeFds[1]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    Outcome outcome;
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

namespace {

// The tavio of the WebAssembly build that TAVIO_CLI_WASM names (build/web/tavio.js), or "".
const std::string& WasmTavio() {
    static const std::string path = [] {
        const char* p = std::getenv("TAVIO_CLI_WASM");
        return std::string(p != nullptr ? p : "");
    }();
    return path;
}

// What the WebAssembly build prints otherwise, by design: a build without threads says so in
// the help of `test` and in a note for --jobs N; the rest must be byte for byte the same.
constexpr std::string_view kWasmJobsHelp =
    "      This build has no threads: --jobs N is accepted and runs one case at a\n"
    "      time, after a note.\n";
constexpr std::string_view kWasmJobsNotes[] = {
    "tavio: note: this build has no threads: --jobs runs one job\n",
    "{\"type\":\"note\",\"message\":\"this build has no threads: --jobs runs one job\"}\n",
};

void Replace(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The wasm build's output with its documented differences put back as the native build has
// them; with `--jobs N` (N > 1) the note is expected exactly once.
Outcome AsNative(Outcome wasm, const std::vector<std::string>& args, int nativeStatus) {
    Replace(wasm.out, kWasmJobsHelp, "");
    bool manyJobs = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        manyJobs = manyJobs || (args[i] == "--jobs" && args[i + 1] != "1");
    if (manyJobs) {
        // Once the command line has been read: a usage error (status 2) may come first.
        const bool usageError = nativeStatus == 2;
        std::size_t notes = 0;
        for (const std::string_view note : kWasmJobsNotes) {
            const std::size_t at = wasm.err.find(note);
            if (at == std::string::npos) continue;
            wasm.err.erase(at, note.size());
            ++notes;
        }
        if (usageError) {
            EXPECT_LE(notes, 1u) << "the wasm build's --jobs note, at most once";
        } else {
            EXPECT_EQ(notes, 1u) << "the wasm build's --jobs note, once";
        }
    }
    return wasm;
}

// Wall times in a JUnit report differ from run to run, and so does how far a run stopped by
// --timeout got: those counts of phases are masked too.
std::string MaskTimes(const std::string& text, bool timeout) {
    static const std::regex time(R"re(time="[0-9.]+")re");
    static const std::regex phases(R"re([0-9]+ phases|"phases":[0-9]+)re");
    const std::string masked = std::regex_replace(text, time, "time=\"*\"");
    return timeout ? std::regex_replace(masked, phases, "N phases") : masked;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += tavio::DecodeCodePoint(text, i, c);
        if (c == tavio::kInvalidCodePoint) return false;
    }
    return true;
}

}  // namespace

Outcome RunTavio(const std::vector<std::string>& args, std::string_view input,
                 const Redirect& redirect) {
    const Outcome native = RunProgram({TAVIO_CLI_PATH}, args, input, redirect);
    if (WasmTavio().empty()) return native;
    // The same run under node, compared: the WebAssembly build must give the same result.
    // Tests of permissions, links, fault injection, signals, FIFOs and terminals are left out of
    // this comparison by the filter that runs it (tests/cli/CMakeLists.txt); one that slips in
    // fails here rather than passing on the native result.
    const bool comparable = !redirect.closeStdin && !redirect.closeStdout &&
                            !redirect.stdoutToClosedPipe && redirect.fileSizeLimit < 0 &&
                            redirect.addressSpaceLimit < 0;
    if (!comparable) {
        ADD_FAILURE() << "this run cannot be compared with the WebAssembly build";
        return native;
    }
    // Node hands a program its arguments as text: bytes that are no UTF-8 (a file name of
    // another encoding) cannot reach node's tavio as they are, so such a run is not compared.
    for (const std::string& a : args)
        if (!IsUtf8(a)) return native;
    const std::string nativeFile =
        redirect.stdoutPath.empty() ? std::string() : ReadFile(redirect.stdoutPath);
    const Outcome wasm = AsNative(RunProgram({"/usr/bin/node", WasmTavio()}, args, input, redirect),
                                  args, native.status);
    bool timeout = false;
    for (const std::string& a : args)
        timeout = timeout || a == "--timeout" || a.starts_with("--timeout=");
    std::string what = "tavio";
    for (const std::string& a : args)
        what += " " + a;
    EXPECT_EQ(wasm.status, native.status) << what;
    EXPECT_EQ(MaskTimes(wasm.out, timeout), MaskTimes(native.out, timeout)) << what;
    EXPECT_EQ(wasm.err, native.err) << what;
    if (!redirect.stdoutPath.empty()) {
        EXPECT_EQ(MaskTimes(ReadFile(redirect.stdoutPath), timeout), MaskTimes(nativeFile, timeout))
            << what;
    }
    return wasm;
}

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TAVIO_CLI_DATA "/") + name, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace tavio::test
