#include "grade/moodle.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "grade/check.h"
#include "grade/input_file.h"
#include "grade/source_load.h"

namespace tavio::grade {
namespace {

// One field of the worksheet: where its bytes are, whether they were quoted, and its value.
struct Field {
    std::size_t begin = 0, end = 0;
    bool quoted = false;
    std::string value;
};
using Record = std::vector<Field>;

// RFC 4180 records from `at` on, with every field's byte range, so that a field can be
// replaced without touching any other byte. False for a quote left open.
bool ParseCsv(std::string_view text, std::size_t at, std::vector<Record>& records) {
    while (at < text.size()) {
        Record record;
        for (;;) {
            Field f;
            f.begin = at;
            if (at < text.size() && text[at] == '"') {
                f.quoted = true;
                ++at;
                for (;;) {
                    if (at >= text.size()) return false;
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            f.value += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    f.value += text[at++];
                }
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n')
                    f.value += text[at++];  // bytes after the closing quote, kept as they are
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n')
                    f.value += text[at++];
            }
            f.end = at;
            record.push_back(std::move(f));
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        records.push_back(std::move(record));
    }
    return true;
}

// The headers Moodle writes and its importer looks for (mod/assign's strings recordid, maxgrade,
// lastmodifiedgrade, the core string for a grade, and the comments feedback plugin's name), in
// English and in Japanese.
const std::vector<std::string> kIdentifier = {"Identifier", "ID"};
const std::vector<std::string> kGrade = {"Grade", "評点"};
const std::vector<std::string> kMaximum = {"Maximum grade", "Maximum Grade", "最大評点"};
const std::vector<std::string> kModified = {"Last modified (grade)", "最終更新日時 (評定)"};
const std::vector<std::string> kFeedback = {"Feedback comments", "フィードバックコメント"};

int FindColumn(const Record& header, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < header.size(); ++i)
        for (const std::string& n : names)
            if (header[i].value == n) return static_cast<int>(i);
    return -1;
}

// The participant number: the trailing digits of the identifier ("Participant 1234567").
std::string TrailingDigits(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::size_t from = text.size();
    while (from > 0 && text[from - 1] >= '0' && text[from - 1] <= '9')
        --from;
    return std::string(text.substr(from));
}

// The participant number in a name of Moodle's download: NAME_1234567_assignsubmission_...
std::string ParticipantOfEntry(const std::string& name) {
    const std::size_t tag = name.find("_assignsubmission_");
    if (tag == std::string::npos) return {};
    std::size_t from = tag;
    while (from > 0 && name[from - 1] >= '0' && name[from - 1] <= '9')
        --from;
    if (from == tag || from == 0 || name[from - 1] != '_') return {};
    return name.substr(from, tag - from);
}

bool IsMapName(std::string_view name) {
    return name.size() > 4 && (name.ends_with(".map") || name.ends_with(".MAP"));
}

bool IsOnlineText(std::string_view name) {
    return name.ends_with("onlinetext.html");
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (!n.empty() && n[0] != '.') names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each participant's hand-in files: the files of their folder, or their own files when the
// download was not in folders.
std::map<std::string, std::vector<std::string>> HandIns(const std::string& folder) {
    std::map<std::string, std::vector<std::string>> handIns;
    for (const std::string& name : Entries(folder)) {
        const std::string id = ParticipantOfEntry(name);
        if (id.empty()) continue;
        const std::string path = folder + "/" + name;
        std::vector<std::string>& files = handIns[id];
        if (IsFolder(path)) {
            for (const std::string& inner : Entries(path))
                files.push_back(path + "/" + inner);
        } else {
            files.push_back(path);
        }
    }
    return handIns;
}

// A number as Moodle writes it, with a point or a comma.
bool ParseNumber(std::string_view text, double& value, char& separator) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty()) return false;
    double whole = 0, scale = 0;
    separator = '.';
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (scale == 0) {
                whole = whole * 10 + (c - '0');
            } else {
                whole += (c - '0') * scale;
                scale /= 10;
            }
        } else if ((c == '.' || c == ',') && scale == 0) {
            separator = c;
            scale = 0.1;
        } else {
            return false;
        }
    }
    value = whole;
    return true;
}

std::string CsvQuoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string FeedbackOf(const FileResult& f, bool seeded) {
    std::string out = std::to_string(f.passed) + "/" + std::to_string(f.cases.size()) +
                      " passed, score " + std::to_string(f.weightPassed) + "/" +
                      std::to_string(f.weightTotal);
    if (f.load != "ok") {
        out += "; " + EscapeText(f.path) + ": " + f.loadMessage;
    } else {
        for (const CaseResult& c : f.cases) {
            if (c.status == CaseStatus::Pass) continue;
            out += "; " + EscapeText(c.name) + ": " + c.reason;
            for (const std::string& h : c.hints)
                out += " (hint: " + EscapeText(h) + ")";
        }
    }
    if (seeded) out += "; seed " + std::to_string(f.seed);
    return out;
}

std::string HeaderList(const Record& header) {
    std::string out;
    for (const Field& f : header)
        out += (out.empty() ? "" : ", ") + QuoteText(f.value);
    return out;
}

}  // namespace

std::string OnlineTextSource(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const std::size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;
            std::string tag(html.substr(i + 1, close - i - 1));
            for (char& c : tag)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (tag.starts_with("br") || tag == "/p" || tag == "/div") out += '\n';
            i = close + 1;
            continue;
        }
        if (html[i] == '&') {
            static const std::pair<const char*, const char*> kEntities[] = {
                {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""},
                {"&#39;", "'"}, {"&#039;", "'"}, {"&nbsp;", " "}, {"&#160;", " "}};
            bool known = false;
            for (const auto& [entity, text] : kEntities) {
                if (html.substr(i).starts_with(entity)) {
                    out += text;
                    i += std::string_view(entity).size();
                    known = true;
                    break;
                }
            }
            if (known) continue;
        }
        // Moodle's editor writes a no-break space as U+00A0.
        if (html.substr(i).starts_with("\xC2\xA0")) {
            out += ' ';
            i += 2;
            continue;
        }
        out += html[i++];
    }
    return out;
}

MoodleOutcome FillMoodleWorksheet(const Plan& plan, const GradeOptions& grading,
                                  const MoodleOptions& options) {
    MoodleOutcome outcome;
    const auto fail = [&outcome](const std::string& message) {
        outcome.status = 2;
        outcome.message = message;
        return outcome;
    };
    std::string text, error;
    if (!ReadWholeFile(options.worksheet, text, error)) return fail(error);
    const std::string name = EscapeText(options.worksheet);
    if (!IsFolder(options.submissions))
        return fail(EscapeText(options.submissions) + ": not a folder of submissions");
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::vector<Record> records;
    if (!ParseCsv(text, start, records)) return fail(name + ": a quoted field is never closed");
    if (records.empty()) return fail(name + ": empty worksheet");
    const Record& header = records.front();

    int id = -1, grade = -1, maximum = -1, feedback = -1;
    if (!options.columns.empty()) {
        int* const slots[] = {&id, &grade, &maximum, &feedback};
        for (std::size_t i = 0; i < 4; ++i) {
            *slots[i] = FindColumn(header, {options.columns[i]});
            if (*slots[i] < 0) {
                return fail(name + ": no column " + QuoteText(options.columns[i]) +
                            " (the headers are " + HeaderList(header) + ")");
            }
        }
    } else {
        struct Wanted {
            int* slot;
            const std::vector<std::string>* names;
        };
        int modified = -1;
        const Wanted wanted[] = {{&id, &kIdentifier},
                                 {&grade, &kGrade},
                                 {&maximum, &kMaximum},
                                 {&modified, &kModified},
                                 {&feedback, &kFeedback}};
        for (const Wanted& w : wanted) {
            *w.slot = FindColumn(header, *w.names);
            if (*w.slot < 0) {
                return fail(name + ": no " + QuoteText(w.names->front()) + " column (nor " +
                            QuoteText(w.names->back()) +
                            ") as Moodle's importer needs (the headers are " + HeaderList(header) +
                            "; --moodle-columns names them in another language)");
            }
        }
    }

    const auto handIns = HandIns(options.submissions);
    struct Replacement {
        std::size_t begin, end;
        std::string text;
    };
    std::vector<Replacement> replacements;
    const int widest = std::max({id, grade, maximum, feedback});
    for (std::size_t r = 1; r < records.size(); ++r) {
        const Record& row = records[r];
        if (static_cast<int>(row.size()) <= widest) continue;  // not a participant's row
        const std::string participant = TrailingDigits(row[static_cast<std::size_t>(id)].value);
        const auto found = handIns.find(participant);
        if (participant.empty() || found == handIns.end()) {
            ++outcome.without;
            continue;
        }
        double max = 0;
        char separator = '.';
        if (!ParseNumber(row[static_cast<std::size_t>(maximum)].value, max, separator)) {
            return fail(name + ": the maximum grade " +
                        QuoteText(row[static_cast<std::size_t>(maximum)].value) +
                        " is no number: a scale-graded assignment cannot take points (grade it "
                        "with a point maximum)");
        }
        // The first hand-in file that grades: a map or a source, else the online text.
        std::string chosen, online;
        for (const std::string& file : found->second) {
            if (chosen.empty() && (IsMapName(file) || IsSourceName(file))) chosen = file;
            if (online.empty() && IsOnlineText(file)) online = file;
        }
        LoadedFile loaded;
        if (!chosen.empty()) {
            loaded = LoadForGrading(plan, chosen, grading);
        } else if (!online.empty()) {
            std::string html, why;
            if (ReadWholeFile(online, html, why)) {
                loaded = LoadSourceText(plan, "onlinetext.html", OnlineTextSource(html), grading);
            } else {
                loaded = LoadForGrading(plan, online, grading);  // unreadable: says why
            }
        } else {
            loaded.result.path = "participant " + participant;
            loaded.result.load = "unreadable";
            loaded.result.loadMessage = "error: no .map, .tas or online text in the hand-in";
            NameCases(plan, loaded.result);
        }
        if (loaded.result.load == "ok") {
            for (std::size_t j = 0; j < plan.cases.size(); ++j)
                GradeCase(plan, j, loaded.memory, grading, loaded.result.cases[j],
                          loaded.result.seed);
        }
        FinishFile(loaded.result);
        const FileResult& f = loaded.result;
        const double points = f.weightTotal == 0 ? 0
                                                 : max * static_cast<double>(f.weightPassed) /
                                                       static_cast<double>(f.weightTotal);
        char value[64];
        std::snprintf(value, sizeof value, "%.2f", points);
        std::string shown = value;
        if (separator == ',') std::replace(shown.begin(), shown.end(), '.', ',');
        const Field& g = row[static_cast<std::size_t>(grade)];
        replacements.push_back({g.begin, g.end, g.quoted ? CsvQuoted(shown) : shown});
        const Field& fb = row[static_cast<std::size_t>(feedback)];
        replacements.push_back({fb.begin, fb.end, CsvQuoted(FeedbackOf(f, plan.random))});
        ++outcome.graded;
    }
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    std::size_t at = 0;
    for (const Replacement& r : replacements) {
        outcome.text.append(text, at, r.begin - at);
        outcome.text += r.text;
        at = r.end;
    }
    outcome.text.append(text, at, std::string::npos);
    return outcome;
}

}  // namespace tavio::grade
