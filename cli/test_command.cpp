#include "cli/test_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "cli/jobs.h"
#include "core/text.h"
#include "grade/moodle.h"
#include "grade/output_file.h"
#include "grade/session.h"

namespace tavio::cli {

using namespace tavio::grade;

int RunTest(const std::string& planPath, const std::vector<std::string>& paths,
            const TestOptions& options, OutBuffer& out, OutBuffer& err) {
    const auto fail = [&](const std::string& line) {
        out.Flush();
        err.Write(line + "\n");
        err.Flush();
        return 2;
    };
    if (!options.output.empty()) {
        std::vector<std::string> inputs = paths;
        inputs.push_back(planPath);
        if (const std::string same = SameFileMessage(options.output, inputs); !same.empty()) {
            return fail(options.json ? JsonErrorLine(same) : "tavio: " + same);
        }
    }
    Plan plan;
    const std::string problem = ReadPlan(planPath, options.json, plan);
    if (!problem.empty()) return fail(problem);
    if (!options.output.empty() && !plan.reference.empty()) {
        if (const std::string same = SameFileMessage(options.output, {plan.reference});
            !same.empty()) {
            return fail(options.json ? JsonErrorLine(same) : "tavio: " + same);
        }
    }
    TestOptions chosen = options;
    if (plan.random && !options.seedGiven) {
        // A fresh seed, printed in the report, from which --seed replays it.
        std::random_device device;
        chosen.seed = ((std::uint64_t{device()} << 32u) | device()) % 10000000000ull;
    }
    // The text report gives the first failure of a case: one is kept, however many a case has.
    if (chosen.format == ReportFormat::Text) chosen.keptFailures = 1;
    const TestOptions& used = chosen;
    std::size_t fromStdin = 0;
    for (const std::string& p : paths) {
        fromStdin += p == "-";
    }
    if (fromStdin > 0 && StandardInputClosed()) {
        return fail(options.json ? JsonErrorLine(kStandardInputClosed)
                                 : std::string("tavio: ") + kStandardInputClosed);
    }
    if (fromStdin > 1 || (fromStdin == 1 && planPath == "-")) {
        const std::string m = "standard input (-) can be given once";
        return fail(options.json ? JsonErrorLine(m) : "tavio: " + m + " (see tavio test --help)");
    }

    unsigned jobs =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    if constexpr (!kHasThreads) {
        if (jobs > 1 && options.jobs != 0) {
            err.Write(options.json
                          ? "{\"type\":\"note\",\"message\":" + JsonString(kNoThreadsNote) + "}\n"
                          : std::string("tavio: note: ") + kNoThreadsNote + "\n");
        }
        jobs = 1;
    }
    // Runs work(i) for i below n on `jobs` threads, each taking the next i; whatever the
    // scheduling, every result lands at its own index, so the report keeps the argument order.
    const auto parallel = [jobs](std::size_t n, const std::function<void(std::size_t)>& work) {
        const auto threads = static_cast<unsigned>(std::min<std::size_t>(jobs, n));
        if (threads <= 1) {
            for (std::size_t i = 0; i < n; ++i)
                work(i);
            return;
        }
        std::atomic<std::size_t> next{0};
        // An exception (out of memory) ends the work and reaches the caller's thread.
        std::mutex failedLock;
        std::exception_ptr failed;
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < threads; ++w) {
            workers.emplace_back([&] {
                try {
                    for (std::size_t i; (i = next.fetch_add(1)) < n;)
                        work(i);
                } catch (...) {
                    next = n;
                    const std::lock_guard<std::mutex> hold(failedLock);
                    if (!failed) failed = std::current_exception();
                }
            });
        }
        for (std::thread& t : workers)
            t.join();
        if (failed) std::rethrow_exception(failed);
    };
    std::vector<LoadedFile> loaded(paths.size());
    // The text report names only the cases that did not pass: each file's cases are counted as
    // they run and only those are kept, so that a PLAN of many cases is not held again as
    // results. The other reports list every case.
    const bool fold = used.format == ReportFormat::Text;
    parallel(paths.size(),
             [&](std::size_t i) { loaded[i] = LoadForGrading(plan, paths[i], used, !fold); });
    std::vector<FileResult> results;
    results.reserve(loaded.size());
    if (fold) {
        // Work items of up to kRun cases of one file, so that a few slow files spread over the
        // threads too, and each keeps its own counts until they are added up in order.
        constexpr std::size_t kRun = 4096;
        const std::size_t n = plan.cases.size();
        const std::size_t run = std::clamp<std::size_t>(n / jobs, 1, kRun);
        struct Item {
            std::size_t file, first, last;
            FileResult counts;
        };
        std::vector<Item> items;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            FileResult& r = loaded[i].result;
            r.folded = true;
            if (r.load == "ok") {
                for (std::size_t first = 0; first < n; first += run)
                    items.push_back(Item{i, first, std::min(n, first + run), {}});
                continue;
            }
            // Not loaded: every case an error, for the reason the report gives once.
            r.caseCount = r.errors = n;
            for (const PlanCase& c : plan.cases)
                r.weightTotal += c.weight;
        }
        parallel(items.size(), [&](std::size_t k) {
            Item& item = items[k];
            const LoadedFile& l = loaded[item.file];
            for (std::size_t j = item.first; j < item.last; ++j) {
                CaseResult r = NamedCase(plan.cases[j], l.result);
                GradeCase(plan, j, l.memory, used, r, l.result.seed);
                FoldCase(item.counts, std::move(r));
            }
        });
        for (Item& item : items) {
            FileResult& f = loaded[item.file].result;
            const FileResult& c = item.counts;
            f.caseCount += c.caseCount;
            f.passed += c.passed;
            f.failed += c.failed;
            f.timeouts += c.timeouts;
            f.errors += c.errors;
            f.weightPassed += c.weightPassed;
            f.weightTotal += c.weightTotal;
            f.phases += c.phases;
            f.seconds += c.seconds;
            for (CaseResult& r : item.counts.cases)
                f.cases.push_back(std::move(r));
        }
    } else {
        // Every case of every loadable file, one work item each.
        std::vector<std::pair<std::size_t, std::size_t>> items;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            if (loaded[i].result.load != "ok") continue;
            for (std::size_t j = 0; j < plan.cases.size(); ++j)
                items.emplace_back(i, j);
        }
        parallel(items.size(), [&](std::size_t k) {
            const auto [i, j] = items[k];
            GradeCase(plan, j, loaded[i].memory, used, loaded[i].result.cases[j],
                      loaded[i].result.seed);
        });
    }
    for (LoadedFile& l : loaded) {
        FinishFile(l.result);
        results.push_back(std::move(l.result));
    }

    const std::string report = FormatReport(plan, results, used);
    const int status = GradeStatus(results);
    // On Gradescope and PrairieLearn the results go where the platform reads them when that
    // folder exists (TAVIO_PLATFORM_ROOT, for tests, puts the folder elsewhere).
    std::string output = options.output;
    if (output.empty() && (options.format == ReportFormat::Gradescope ||
                           options.format == ReportFormat::PrairieLearn)) {
        const char* root = std::getenv("TAVIO_PLATFORM_ROOT");
        const std::string folder =
            std::string(root != nullptr ? root : "") +
            (options.format == ReportFormat::Gradescope ? "/autograder/results" : "/grade/results");
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            output = folder + "/results.json";
    }
    if (output.empty()) {
        out.Write(report);
    } else {
        if (const std::string reason = SaveText(output, report); !reason.empty()) {
            const std::string m = EscapeText(output) + ": " + reason;
            // Where several statuses apply, the highest wins.
            return std::max(status, fail(options.json ? JsonErrorLine(m) : "tavio: " + m));
        }
    }
    return status;
}

int RunMoodle(const std::string& planPath, const TestOptions& options, OutBuffer& out,
              OutBuffer& err) {
    const auto fail = [&](const std::string& message) {
        out.Flush();
        err.Write((options.json ? JsonErrorLine(message) : "tavio: " + message) + "\n");
        err.Flush();
        return 2;
    };
    if (!options.output.empty()) {
        if (const std::string same =
                SameFileMessage(options.output, {planPath, options.moodleWorksheet});
            !same.empty()) {
            return fail(same);
        }
    }
    Plan plan;
    if (const std::string problem = ReadPlan(planPath, options.json, plan); !problem.empty()) {
        out.Flush();
        err.Write(problem + "\n");
        err.Flush();
        return 2;
    }
    GradeOptions grading = options;
    if (plan.random && !options.seedGiven) {
        std::random_device device;
        grading.seed = ((std::uint64_t{device()} << 32u) | device()) % 10000000000ull;
    }
    MoodleOptions moodle;
    moodle.worksheet = options.moodleWorksheet;
    moodle.submissions = options.moodleSubmissions;
    moodle.columns = options.moodleColumns;
    const MoodleOutcome filled = FillMoodleWorksheet(plan, grading, moodle);
    if (filled.status != 0) return fail(filled.message);
    if (options.output.empty()) {
        out.Write(filled.text);
        return 0;
    }
    if (const std::string reason = SaveText(options.output, filled.text); !reason.empty())
        return fail(EscapeText(options.output) + ": " + reason);
    return 0;
}

}  // namespace tavio::cli
