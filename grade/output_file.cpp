#include "grade/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "files/file.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// Under node, descriptor 1 of the program is emscripten's own console: node's descriptor 1 is
// the file the caller redirected standard output to. Its device and inode as node gives them,
// and 1; 0 when it is no regular file.
EM_JS(int, TavioNodeStandardOutput, (double* device, double* inode), {
    try {
        const s = require("fs").fstatSync(1);
        if (!s.isFile()) return 0;
        HEAPF64[device >> 3] = s.dev;
        HEAPF64[inode >> 3] = s.ino;
        return 1;
    } catch (e) {
        return 0;
    }
});
#endif

namespace tavio::grade {

std::string SaveText(const std::string& path, std::string_view text) {
    CFile file;
    file.SetReaderTimeout(kReaderTimeoutMs);
    if (file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        file.Write(text.data(), text.size());
        if (file.Close()) return {};
    }
    const CFileException& error = file.Error();
    if (error.m_lOsError == ETIMEDOUT && error.m_waitedSeconds > 0)
        return "no reader opened the FIFO within " + std::to_string(error.m_waitedSeconds) +
               " seconds";
    return std::strerror(error.m_lOsError);
}

std::string SameFileMessage(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    const bool toStandardOutput = output.empty() || output == "-";
#ifdef __EMSCRIPTEN__
    if (toStandardOutput) {
        double device = 0, inode = 0;
        if (!TavioNodeStandardOutput(&device, &inode)) return {};
        out.st_mode = S_IFREG;
        out.st_dev = static_cast<dev_t>(device);
        out.st_ino = static_cast<ino_t>(inode);
    } else if (stat(output.c_str(), &out) != 0) {
        return {};
    }
#else
    if (toStandardOutput ? fstat(1, &out) != 0 : stat(output.c_str(), &out) != 0) return {};
#endif
    // A terminal or a pipe on standard output is nobody's input; a FIFO or a device named as
    // the output of a command that also reads it would be read and written at once, and is.
    if (toStandardOutput && !S_ISREG(out.st_mode)) return {};
    for (const std::string& input : inputs) {
        struct stat in {};
        if (input == "-" || stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
        return (toStandardOutput ? std::string("standard output") : EscapeText(output)) +
               " is the same file as the input " + EscapeText(input) +
               ": nothing was written, so that the input stays as it was";
    }
    return {};
}

}  // namespace tavio::grade
