/*
 * Replays one script on a fresh machine and looks for answers that contradict each other. The
 * bytes go into an anonymous file so that they pass through the same reader as a script on disk;
 * each line then goes from reader to parser to session. Limits on line length, addresses and state
 * lines are tested along the way, and the loop ends after the first line that shows a problem.
 */
#include "script_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/machine.h"
#include "grade/input_file.h"
#include "grade/out_buffer.h"
#include "grade/script.h"
#include "grade/state_line.h"

namespace tavio::testing {

std::string CheckScriptInput(std::string_view script) {
    // The bytes as a file of their own, read through the same InputFile as a real script.
    const int fd = ::memfd_create("script", MFD_CLOEXEC);
    if (fd < 0) return {};
    for (std::size_t done = 0; done < script.size();) {
        const ssize_t n = ::write(fd, script.data() + done, script.size() - done);
        if (n <= 0) {
            ::close(fd);
            return {};
        }
        done += static_cast<std::size_t>(n);
    }
    std::string problem;
    {
        // Opening the /proc path gives a new file description that starts at offset 0, so fd,
        // whose own offset is at the end after the writes, needs no rewind.
        grade::InputFile file("/proc/self/fd/" + std::to_string(fd));
        if (!file.IsOpen()) {
            ::close(fd);
            return {};
        }
        std::string out, err;
        grade::OutBuffer outBuffer(out), errBuffer(err);
        CProcessor cpu;
        Machine machine(cpu);
        grade::SessionOptions options;
        options.limit = 5000;
        grade::Session session(machine, outBuffer, errBuffer, options);
        grade::ScriptReader reader(file);
        std::string line;
        bool tooLong = false;
        grade::Command command;
        while (reader.Next(line, tooLong) && problem.empty()) {
            if (tooLong) continue;
            if (line.size() > grade::kMaxScriptLine) problem = "a line over the limit was kept";
            std::string error;
            const grade::LineKind kind = grade::ParseLine(line, command, error);
            // Both sides are equal in the two bad cases: an Error with no message, or another kind
            // with one.
            if ((kind == grade::LineKind::Error) == error.empty()) {
                problem = "a parse result and its message disagree";
            }
            if (kind != grade::LineKind::Command) continue;
            using K = grade::Command::Kind;
            if (command.kind == K::Load || command.kind == K::Reload) continue;
            command.count = std::min<std::uint64_t>(command.count, 5000);
            // A count cut to 5000 can still run past the end of memory, so mem gets a second cut:
            // from address 1FF one byte is left.
            if (command.kind == K::Mem)
                command.count = std::min<std::uint64_t>(command.count,
                                                        CProcessor::kMemorySize - command.address);
            if (command.address + command.bytes.size() > CProcessor::kMemorySize) {
                problem = "bytes past the end of memory were accepted";
            }
            session.Execute(command, reader.Number(), error);
            if (!error.empty()) problem = "a parsed command failed to run: " + error;
            out.clear();
        }
        char state[grade::kMaxStateLine];
        if (grade::FormatStateLine(cpu, machine.Phases(), true, state) > grade::kMaxStateLine) {
            problem = "a state line passed its bound";
        }
    }
    ::close(fd);
    return problem;
}

}  // namespace tavio::testing
