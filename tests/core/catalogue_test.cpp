// The catalogue: every code's texts are well formed, and the patterns render as the front ends
// show them.
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/assembler.h"

namespace {

using tavio::Language;

TEST(Catalogue, EveryEntryIsWellFormedInBothLanguages) {
    std::set<std::string> names;
    for (const tavio::MessageTexts* t : tavio::AllTexts()) {
        SCOPED_TRACE(std::string(t->name));
        EXPECT_TRUE(tavio::IsWellFormedPattern(t->english));
        EXPECT_TRUE(tavio::IsWellFormedPattern(t->japanese));
        if (t != &tavio::TextsOf(tavio::MapCode::None)) {
            EXPECT_FALSE(t->english.empty());
            EXPECT_FALSE(t->japanese.empty());
        }
        names.insert(std::string(t->name));
    }
    // Names are unique within a kind; "PastEnd" and "LineTooLong" name a diagnostic and a map
    // code alike.
    EXPECT_EQ(names.size() + 2, tavio::AllTexts().size());
}

TEST(Catalogue, PatternsRender) {
    struct Case {
        const char* pattern;
        std::vector<std::string> arguments;
        const char* text;
    };
    const Case cases[] = {
        {"{0} is not defined", {"LOOP"}, "LOOP is not defined"},
        {"unexpected character {0q}", {"\t\""}, "unexpected character \"\\t\\\"\""},
        {"expected a comma{0?, not {0q}}", {""}, "expected a comma"},
        {"expected a comma{0?, not {0q}}", {"X"}, "expected a comma, not \"X\""},
        {"({0?{0}|行末} があります)", {""}, "(行末 があります)"},
        {"({0?{0}|行末} があります)", {"IX"}, "(IX があります)"},
        {"( ) {0=ST?writes|reads}", {"ST"}, "( ) writes"},
        {"( ) {0=ST?writes|reads}", {"LD"}, "( ) reads"},
        {"{1}-{0}-{9}", {"a", "b"}, "b-a-"},  // a missing argument is empty
        {"{0=x?{1=y?both|x}|none}", {"x", "y"}, "both"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(tavio::IsWellFormedPattern(c.pattern)) << c.pattern;
        EXPECT_EQ(tavio::RenderPattern(c.pattern, c.arguments), c.text) << c.pattern;
    }
    for (const char* bad : {"{0", "{x}", "{0?a|b", "a}", "a|b", "{0?a|b|c}", "{0=x}", "{"})
        EXPECT_FALSE(tavio::IsWellFormedPattern(bad)) << bad;
}

// A diagnostic in both languages, as `tavio` and the source window show it.
TEST(Catalogue, DiagnosticsInBothLanguages) {
    using C = tavio::DiagnosticCode;
    struct Case {
        C code;
        std::vector<std::string> arguments;
        const char* english;
        const char* japanese;
    };
    const Case cases[] = {
        {C::ExpectedRegister,
         {"LD", ""},
         "LD needs ACC or IX here",
         "LD には ACC か IX が要ります (行末 があります)"},
        {C::ExpectedRegister,
         {"LD", "05"},
         "LD needs ACC or IX here, not \"05\"",
         "LD には ACC か IX が要ります (05 があります)"},
        {C::LabelInDataArea,
         {"X", "105", "branch", "BNZ"},
         "X is in the data area (105); BNZ branches within the program area",
         "X はデータ領域のラベル (105) で, BNZ の 分岐先 には使えません"},
        {C::LabelInDataArea,
         {"X", "105", "[ ]", "ST"},
         "X is in the data area (105); [ ] writes the program area",
         "X はデータ領域のラベル (105) で, ST の [ ] には使えません"},
        {C::LabelInProgramArea,
         {"X", "05", "( )", "LD"},
         "X is in the program area (05); ( ) reads the data area",
         "X はプログラム領域のラベル (05) で, LD の ( ) には使えません"},
    };
    for (const Case& c : cases) {
        tavio::Diagnostic d;
        d.code = c.code;
        d.arguments = c.arguments;
        EXPECT_EQ(tavio::DiagnosticText(d), c.english);
        EXPECT_EQ(tavio::DiagnosticText(d, Language::Japanese), c.japanese);
    }
    EXPECT_EQ(tavio::Render(tavio::Phrase::DiagnosticLine, {"12", "5", "エラー", "未定義の名前 L"},
                            Language::Japanese),
              "12 行 5 桁  エラー: 未定義の名前 L");
    EXPECT_EQ(tavio::Render(tavio::Phrase::MapStopped,
                            {"3", "line length 4 (2 or 5 expected)", "bad.map"}, Language::English),
              "bad.map:3: malformed memory map: line length 4 (2 or 5 expected)");
}

}  // namespace
