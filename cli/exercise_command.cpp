/*
 * Builds an exercise file from a teacher's plan, a task text and a starter program. It gathers the
 * arguments, refuses an output that is also an input, reads the plan and both texts, and saves the
 * result only once MakeExercise has produced all of it. Every problem ends the command with status
 * 2.
 */
#include "cli/exercise_command.h"

#include "core/text.h"
#include "grade/check.h"
#include "grade/grade.h"
#include "grade/output_file.h"
#include "grade/source_load.h"

namespace tavio::cli {

using namespace tavio::grade;

int ExerciseCommand(const std::vector<std::string>& args, std::size_t first, OutBuffer& out,
                    OutBuffer& err) {
    // For messages without a line prefix of their own; the caller of the command flushes the error
    // buffer.
    const auto fail = [&](const std::string& message) {
        out.Flush();
        err.Write((JsonDiagnostics() ? JsonErrorLine(message) : "tavio: " + message) + "\n");
        return 2;
    };
    std::vector<std::string> operands;
    std::string title, task, starter, output;
    bool haveTitle = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Picks the string that the next argument fills. The "--title=TEXT" form matches nothing
        // here and is reported as an unknown option.
        std::string* into = arg == "--title"                   ? &title
                            : arg == "--task"                  ? &task
                            : arg == "--starter"               ? &starter
                            : arg == "--output" || arg == "-o" ? &output
                                                               : nullptr;
        if (into != nullptr) {
            if (i + 1 == args.size()) return fail(arg + " needs a value (see tavio --help)");
            *into = args[++i];
            // Lets an empty title through as long as --title was given, while the other values
            // must not be empty.
            haveTitle = haveTitle || arg == "--title";
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return fail("unknown option " + QuoteText(arg) + " for exercise (see tavio --help)");
        operands.push_back(arg);
    }
    if (operands.size() != 1 || !haveTitle || task.empty() || starter.empty() || output.empty()) {
        return fail(
            "exercise takes a PLAN, --title TEXT, --task TASK.md, --starter START.tas and "
            "--output EX.tavx (see tavio --help)");
    }
    if (const std::string same = SameFileMessage(output, {operands[0], task, starter});
        !same.empty())
        return fail(same);
    Plan plan;
    // ReadPlan returns a finished diagnostic line, so it bypasses fail, which would add a second
    // prefix.
    if (const std::string problem = ReadPlan(operands[0], JsonDiagnostics(), plan);
        !problem.empty()) {
        out.Flush();
        err.Write(problem + "\n");
        return 2;
    }
    if (!plan.reference.empty()) {
        // The reference is known only after the plan has been read, hence a second check.
        if (const std::string same = SameFileMessage(output, {plan.reference}); !same.empty())
            return fail(same);
    }
    std::string taskText, starterText, error;
    if (!ReadWholeFile(task, taskText, error)) return fail(error);
    if (!ReadWholeFile(starter, starterText, error)) return fail(error);
    // Drops a UTF-8 byte order mark, three bytes, which would otherwise end up inside the exercise
    // text.
    for (std::string* text : {&taskText, &starterText})
        if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
    std::string text;
    if (const std::string problem = MakeExercise(plan, title, taskText, starterText, text);
        !problem.empty())
        return fail(EscapeText(operands[0]) + ": " + problem);
    if (const std::string reason = SaveText(output, text); !reason.empty())
        return fail(EscapeText(output) + ": " + reason);
    return 0;
}

}  // namespace tavio::cli
