#include "cli/asm_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/listing.h"
#include "core/text.h"
#include "files/memory_map.h"
#include "grade/arguments.h"
#include "grade/output_file.h"
#include "grade/source_load.h"

namespace tavio::cli {

using namespace tavio::grade;

namespace {

// "tavio: message" on standard error, or with --json its JSON object.
void Error(OutBuffer& err, const std::string& message) {
    err.Write(JsonDiagnostics() ? JsonErrorLine(message) + "\n" : "tavio: " + message + "\n");
}

int Usage(OutBuffer& err, const std::string& message) {
    Error(err, message + " (see tavio --help)");
    return 2;
}

}  // namespace

int AsmCommand(const std::vector<std::string>& args, std::size_t first, OutBuffer& out,
               OutBuffer& err) {
    std::vector<std::string> operands;
    std::string output;
    bool haveOutput = false;
    bool listing = false;
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--listing") {
            listing = true;
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 == args.size()) return Usage(err, arg + " needs a file name MAP");
            output = args[++i];
            haveOutput = true;
        } else if (arg.starts_with("--output=")) {
            output = arg.substr(std::strlen("--output="));
            haveOutput = true;
        } else if (arg == "--json") {
            return Usage(err, arg + " goes before the command, as in: tavio " + arg + " asm");
        } else {
            return Usage(err, "unknown option " + Quote(arg) + " for asm");
        }
    }
    if (operands.size() != 1) return Usage(err, "asm takes one SRC");
    if (haveOutput && output.empty()) return Usage(err, "-o needs a file name MAP");

    if (const std::string same = SameFileMessage(haveOutput ? output : "-", operands);
        !same.empty()) {
        Error(err, same);
        return 2;
    }
    const SourceResult source = AssembleFile(operands[0], err, &out);
    switch (source.outcome) {
        case SourceResult::Outcome::Assembled: break;
        case SourceResult::Outcome::Errors: return 3;
        case SourceResult::Outcome::Unreadable: Error(err, source.message); return 2;
    }
    const std::string text = listing ? DisassembleMemory(source.assembly.image.data())
                                     : FormatMemoryMap(source.assembly.image.data());
    if (!haveOutput || output == "-") {
        out.Write(text);
        return 0;
    }
    if (const std::string reason = SaveText(output, text); !reason.empty()) {
        Error(err, EscapeText(output) + ": " + reason);
        return 2;
    }
    return 0;
}

}  // namespace tavio::cli
