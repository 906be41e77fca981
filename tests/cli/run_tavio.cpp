/*
 * Runs the command-line program once per call in a forked child and hands back its exit status and
 * what it wrote. Temporary files stand in for the standard streams: the input is written and
 * rewound before the fork, the child puts the files, or what the redirect asks for, on descriptors
 * 0 to 2, and the parent reads the output files after waitpid. A setup failure in the parent
 * throws, while one in the child ends it with status 127.
 */
#include "run_tavio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

Outcome RunTavio(const std::vector<std::string>& args, std::string_view input,
                 const Redirect& redirect) {
    // Temporary files rather than pipes: a child that writes megabytes can never block on us.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (in == nullptr || out == nullptr || err == nullptr) throw std::runtime_error("tmpfile");
    if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
    std::fflush(in);
    std::rewind(in);

    // execv takes mutable, null-terminated strings, so the pointers go into local copies that live
    // until the child has called it.
    std::vector<char*> argv;
    std::string program = TAVIO_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (redirect.stdoutToClosedPipe) {
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        // With the read end closed before the fork, no process can read the pipe and the child's
        // first write raises SIGPIPE.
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
            // _exit leaves out the exit handlers and stream flushes of the test process that fork
            // copied.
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
        // Closing comes last because dup2 above would open these descriptors again.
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
    // A child ended by SIGPIPE, signal 13, gives 128 + 13 = 141.
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TAVIO_CLI_DATA) + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace tavio::test
