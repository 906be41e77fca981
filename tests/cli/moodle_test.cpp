// The Moodle round trip: the offline grading worksheet as downloaded, with columns in the
// order a site gives them (identity fields, blind marking, a workflow column) in English and
// in Japanese, filled in from the submissions folder, every other byte as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tavio.h"

namespace tavio::test {
namespace {

class Course {
  public:
    Course() {
        char name[] = "/tmp/tavio-moodle-XXXXXX";
        if (mkdtemp(name) != nullptr) m_path = name;
        const std::string data = TAVIO_CLI_DATA;
        Write("sum.plan", ReadFile(data + "/class/sum.plan"));
        // Folders as Moodle's "Download all submissions" names them; one participant has
        // handed in online text, one nothing.
        Write("subs/Ann Example_1001_assignsubmission_file_/sum.map",
              ReadFile(data + "/class/correct.map"));
        Write("subs/Bo Sample_1002_assignsubmission_file_/mine.map",
              ReadFile(data + "/class/offbyone.map"));
        Write("subs/Chie Tanaka_1003_assignsubmission_onlinetext_/onlinetext.html",
              "<p>LD ACC, 0</p><p>ADD ACC, (80)<br>ADD ACC, (81)<br>ADD ACC, (82)<br>"
              "ADD ACC, (83)</p><p>ST ACC, (90)&nbsp;</p><p>HLT</p>");
    }
    ~Course() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    void Write(const std::string& name, const std::string& text) const {
        const std::string path = m_path + "/" + name;
        std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const { return ReadFile(m_path + "/" + name); }
    Outcome Run(std::vector<std::string> args) const {
        Redirect r;
        r.directory = m_path;
        return RunTavio(args, {}, r);
    }

  private:
    std::string m_path;
};

struct Sheet {
    std::string name;
    std::string downloaded;  // GRADE1/FEEDBACK1 ... mark the cells Moodle leaves for the teacher
    std::string graded;      // and what tavio puts there
};

std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& with) {
    for (const auto& [mark, value] : with) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, mark.size(), value);
    }
    return text;
}

const std::vector<std::pair<std::string, std::string>> kEmpty = {
    {"GRADE1", ""}, {"FEEDBACK1", ""}, {"GRADE2", ""}, {"FEEDBACK2", ""},
    {"GRADE3", ""}, {"FEEDBACK3", ""}, {"GRADE4", ""}, {"FEEDBACK4", ""}};
// correct.map scores 4/4, offbyone.map 2/4, the online text (a correct sum) 4/4, of 10 points;
// participant 1004 handed in nothing and keeps the downloaded cells.
const std::vector<std::pair<std::string, std::string>> kGraded = {
    {"GRADE1", "10.00"},
    {"FEEDBACK1", "\"3/3 passed, score 4/4\""},
    {"GRADE2", "5.00"},
    {"FEEDBACK2",
     "\"1/3 passed, score 2/4; ramp: mem 190 is 60, expected A0; ones: mem 190 is 03, expected "
     "04\""},
    {"GRADE3", "10.00"},
    {"FEEDBACK3", "\"3/3 passed, score 4/4\""},
    {"GRADE4", ""},
    {"FEEDBACK4", "old comment"}};

std::vector<Sheet> Sheets() {
    std::vector<Sheet> sheets;
    // English, the default identity fields, CR LF, a grade already typed for 1004.
    const std::string en =
        "Identifier,\"Full name\",\"Email address\",Status,Grade,\"Maximum Grade\",\"Grade can be "
        "changed\",\"Last modified (submission)\",\"Last modified (grade)\",\"Feedback "
        "comments\"\r\n"
        "\"Participant 1001\",\"Ann Example\",ann@example.org,\"Submitted for grading\",GRADE1,"
        "10.00,Yes,\"Friday, 1 January 2027, 9:00 AM\",-,FEEDBACK1\r\n"
        "\"Participant 1002\",\"Bo Sample\",bo@example.org,\"Submitted for grading\",GRADE2,10.00,"
        "Yes,\"Friday, 1 January 2027, 9:05 AM\",-,FEEDBACK2\r\n"
        "\"Participant 1003\",\"Chie Tanaka\",chie@example.org,\"Submitted for grading\",GRADE3,"
        "10.00,Yes,\"Friday, 1 January 2027, 9:10 AM\",-,FEEDBACK3\r\n"
        "\"Participant 1004\",\"Dan Nohand\",dan@example.org,\"No submission\",GRADE4,10.00,Yes,-,"
        "-,FEEDBACK4\r\n";
    sheets.push_back({"english.csv", en, en});
    // Japanese as downloaded from a Japanese site: a byte-order mark, LF, extra identity fields
    // (ID number, department) before the status, a marking workflow column.
    const std::string ja =
        "\xEF\xBB\xBF"
        "ID,フルネーム,\"ID番号\",部署,メールアドレス,ステータス,採点ワークフローステータス,評点,"
        "最大評点,評点変更可,\"最終更新日時 (提出)\",\"最終更新日時 "
        "(評定)\",フィードバックコメント\n"
        "参加者1001,\"Ann "
        "Example\",s1,情報,ann@example.org,評定のために提出済み,未採点,GRADE1,10.00,"
        "はい,\"2027年 01月 1日(金曜日) 09:00\",-,FEEDBACK1\n"
        "参加者1002,\"Bo Sample\",s2,情報,bo@example.org,評定のために提出済み,未採点,GRADE2,10.00,"
        "はい,\"2027年 01月 1日(金曜日) 09:05\",-,FEEDBACK2\n"
        "参加者1003,\"Chie Tanaka\",s3,情報,chie@example.org,評定のために提出済み,未採点,GRADE3,"
        "10.00,はい,\"2027年 01月 1日(金曜日) 09:10\",-,FEEDBACK3\n"
        "参加者1004,\"Dan Nohand\",s4,情報,dan@example.org,提出なし,未採点,GRADE4,10.00,はい,-,-,"
        "FEEDBACK4\n";
    sheets.push_back({"japanese.csv", ja, ja});
    // Blind marking: no names, the identifier first and quoted fields everywhere.
    const std::string blind =
        "\"Identifier\",\"Status\",\"Grade\",\"Maximum Grade\",\"Grade can be changed\","
        "\"Last modified (submission)\",\"Last modified (grade)\",\"Feedback comments\"\r\n"
        "\"Participant 1001\",\"Submitted\",\"GRADE1\",\"10.00\",\"Yes\",\"-\",\"-\",FEEDBACK1\r\n"
        "\"Participant 1002\",\"Submitted\",\"GRADE2\",\"10.00\",\"Yes\",\"-\",\"-\",FEEDBACK2\r\n"
        "\"Participant 1003\",\"Submitted\",\"GRADE3\",\"10.00\",\"Yes\",\"-\",\"-\",FEEDBACK3\r\n"
        "\"Participant 1004\",\"No submission\",\"GRADE4\",\"10.00\",\"Yes\",\"-\",\"-\","
        "FEEDBACK4\r\n";
    sheets.push_back({"blind.csv", blind, blind});
    return sheets;
}

TEST(Moodle, WorksheetRoundTripKeepsEveryOtherByte) {
    Course course;
    for (Sheet& s : Sheets()) {
        SCOPED_TRACE(s.name);
        auto empty = kEmpty;
        empty[7].second = "old comment";
        course.Write(s.name, Fill(s.downloaded, empty));
        const Outcome r = course.Run({"test", "sum.plan", "--moodle-worksheet", s.name,
                                      "--moodle-submissions", "subs", "-o", "upload.csv"});
        EXPECT_EQ(r.status, 0) << r.err;
        // A quoted grade cell stays quoted (blind.csv).
        EXPECT_EQ(course.Read("upload.csv"), Fill(s.graded, kGraded));
        // The worksheet itself is never written.
        EXPECT_EQ(course.Read(s.name), Fill(s.downloaded, empty));
    }
}

TEST(Moodle, ColumnsNamedForAnotherLanguage) {
    Course course;
    const std::string sheet =
        "Kennung,Status,Bewertung,\"Bestwertung\",Feedback\n"
        "\"Teilnehmer/in 1002\",x,,10.00,\n";
    course.Write("de.csv", sheet);
    Outcome r = course.Run(
        {"test", "sum.plan", "--moodle-worksheet", "de.csv", "--moodle-submissions", "subs"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tavio: de.csv: no \"Identifier\" column (nor \"ID\") as Moodle's importer needs "
              "(the headers are \"Kennung\", \"Status\", \"Bewertung\", \"Bestwertung\", "
              "\"Feedback\"; --moodle-columns names them in another language)\n");
    r = course.Run({"test", "sum.plan", "--moodle-worksheet", "de.csv", "--moodle-submissions",
                    "subs", "--moodle-columns", "Kennung,Bewertung,Bestwertung,Feedback"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Kennung,Status,Bewertung,\"Bestwertung\",Feedback\n"
              "\"Teilnehmer/in 1002\",x,5.00,10.00,\"1/3 passed, score 2/4; ramp: mem 190 is 60, "
              "expected A0; ones: mem 190 is 03, expected 04\"\n");
}

TEST(Moodle, ScaleGradedAndMissingColumnsAreRefused) {
    Course course;
    course.Write("scale.csv",
                 "Identifier,Grade,\"Maximum Grade\",\"Last modified (grade)\",\"Feedback "
                 "comments\"\n\"Participant 1001\",,\"Satisfactory\",-,\n");
    Outcome r = course.Run(
        {"test", "sum.plan", "--moodle-worksheet", "scale.csv", "--moodle-submissions", "subs"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tavio: scale.csv: the maximum grade \"Satisfactory\" is no number: a scale-graded "
              "assignment cannot take points (grade it with a point maximum)\n");
    course.Write("nofeedback.csv",
                 "Identifier,Grade,\"Maximum Grade\",\"Last modified (grade)\"\n\"Participant "
                 "1001\",,10,-\n");
    r = course.Run({"test", "sum.plan", "--moodle-worksheet", "nofeedback.csv",
                    "--moodle-submissions", "subs"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tavio: nofeedback.csv: no \"Feedback comments\" column (nor "
              "\"フィードバックコメント\") as Moodle's importer needs (the headers are "
              "\"Identifier\", \"Grade\", \"Maximum Grade\", \"Last modified (grade)\"; "
              "--moodle-columns names them in another language)\n");
    // The upload never replaces the worksheet.
    r = course.Run({"test", "sum.plan", "--moodle-worksheet", "scale.csv", "--moodle-submissions",
                    "subs", "--output", "scale.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tavio: scale.csv is the same file as the input scale.csv: nothing was written, so "
              "that the input stays as it was\n");
}

}  // namespace
}  // namespace tavio::test
