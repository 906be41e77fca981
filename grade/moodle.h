// Moodle's offline grading worksheet, filled in as downloaded: each participant whose hand-in
// is in the submissions folder gets a grade and a feedback comment, and every other byte of the
// worksheet (other columns, the last-modified columns, line ends, the byte-order mark) stays as
// it was, so that Moodle's importer reads it back.
#pragma once

#include <string>
#include <vector>

#include "grade/grade.h"

namespace tavio::grade {

struct MoodleOptions {
    std::string worksheet;    // the CSV as downloaded
    std::string submissions;  // the folder of "download all submissions", unpacked
    // --moodle-columns ID,GRADE,MAX,FEEDBACK: the headers in a language other than English and
    // Japanese; empty to find Moodle's own.
    std::vector<std::string> columns;
};

struct MoodleOutcome {
    int status = 0;                       // 0 written, 2 the worksheet cannot be used
    std::string text;                     // the filled-in worksheet
    std::string message;                  // why it cannot, for "tavio: ..."
    std::size_t graded = 0, without = 0;  // participants graded, and those without a hand-in
};

// Grades every participant's hand-in with plan and fills in the worksheet.
MoodleOutcome FillMoodleWorksheet(const Plan& plan, const GradeOptions& grading,
                                  const MoodleOptions& options);

// The text of an online-text hand-in (onlinetext.html) as source: tags dropped, <br> and the
// ends of <p> and <div> as line ends, the entities Moodle's editor writes decoded.
std::string OnlineTextSource(std::string_view html);

}  // namespace tavio::grade
