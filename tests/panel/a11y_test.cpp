// The pieces of text that screen readers ask for (panel/a11y/text_segments.h), and that every
// edit box of the program answers text queries through our own interface.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "panel/a11y/text_access.h"
#include "panel/a11y/text_segments.h"

namespace {

using tavio::a11y::FindSegment;
using tavio::a11y::Side;

struct Case {
    const char* text;
    int offset;
    QAccessible::TextBoundaryType boundary;
    Side side;
    int start, end;
};

TEST(TextSegments, PiecesAtBeforeAndAfterEveryKindOfOffset) {
    using B = QAccessible;
    const Case cases[] = {
        // The reference's search field holding "ST": the word at its end used to never return.
        {"ST", 2, B::WordBoundary, Side::At, 2, 2},
        {"ST", 2, B::WordBoundary, Side::Before, 0, 2},
        {"ST", 2, B::WordBoundary, Side::After, 2, 2},
        {"ST", 0, B::WordBoundary, Side::At, 0, 2},
        {"ST", 0, B::WordBoundary, Side::Before, 0, 0},
        {"ST", 1, B::CharBoundary, Side::At, 1, 2},
        {"ST", 2, B::CharBoundary, Side::At, 2, 2},
        {"ST", 3, B::CharBoundary, Side::At, -1, -1},  // past the end
        {"ST", -3, B::WordBoundary, Side::At, -1, -1},
        {"ST", -1, B::WordBoundary, Side::Before, 0, 2},  // -1: the end
        {"ST", -2, B::WordBoundary, Side::At, 0, 2},      // -2: the caret, at 1 here
        {"ST", 1, B::NoBoundary, Side::At, 0, 2},
        {"ST", 1, B::SentenceBoundary, Side::At, 0, 2},
        // An empty box: nothing at 0, nothing around it.
        {"", 0, B::WordBoundary, Side::At, 0, 0},
        {"", 0, B::CharBoundary, Side::Before, 0, 0},
        {"", 0, B::LineBoundary, Side::After, 0, 0},
        {"", 1, B::LineBoundary, Side::At, -1, -1},
        // Words and the blanks and signs between them are pieces of their own.
        {"LD ACC, 05", 4, B::WordBoundary, Side::At, 3, 6},
        {"LD ACC, 05", 6, B::WordBoundary, Side::At, 6, 8},
        {"LD ACC, 05", 4, B::WordBoundary, Side::After, 6, 8},
        {"LD ACC, 05", 4, B::WordBoundary, Side::Before, 2, 3},
        {"LD ACC, 05", 10, B::WordBoundary, Side::Before, 8, 10},
        // Lines end after their line break.
        {"LD\nHLT\n", 1, B::LineBoundary, Side::At, 0, 3},
        {"LD\nHLT\n", 3, B::LineBoundary, Side::At, 3, 7},
        {"LD\nHLT\n", 3, B::LineBoundary, Side::Before, 0, 3},
        {"LD\nHLT\n", 7, B::LineBoundary, Side::Before, 3, 7},
        {"LD\nHLT\n", 0, B::LineBoundary, Side::After, 3, 7},
        {"LD\nHLT\n", 3, B::LineBoundary, Side::After, 7, 7},
        {"LD\n\nHLT", 3, B::ParagraphBoundary, Side::At, 3, 4},
    };
    for (const Case& c : cases) {
        const auto s = FindSegment(QString::fromUtf8(c.text), c.offset, c.boundary, c.side, 1);
        EXPECT_EQ(std::pair(s.start, s.end), std::pair(c.start, c.end))
            << '"' << c.text << "\" offset " << c.offset << " boundary " << c.boundary << " side "
            << static_cast<int>(c.side);
    }
}

TEST(TextSegments, EveryOffsetOfLongTextsEnds) {
    // Japanese, digits, signs and line breaks mixed: every offset and kind gives a piece inside
    // the text, and the pieces at successive offsets never go backwards.
    const QString text =
        QStringLiteral("エラーが 1 個あるので読み込みません\n読み込みました: 15 バイト");
    for (const auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
        int lastStart = 0;
        for (int offset = 0; offset < text.size(); ++offset) {
            const auto at = FindSegment(text, offset, boundary, Side::At, 0);
            ASSERT_LE(at.start, offset);
            ASSERT_GT(at.end, offset);
            ASSERT_LE(at.end, text.size());
            ASSERT_GE(at.start, lastStart);
            lastStart = at.start;
            const auto after = FindSegment(text, offset, boundary, Side::After, 0);
            ASSERT_EQ(after.start, at.end);
        }
    }
}

// Qt's own answer for these widgets never returns for the word at the end of the text; ours does,
// and edits through the interface are validated as typing is.
TEST(TextAccess, EditBoxesAnswerThroughOurInterface) {
    QLineEdit line(QStringLiteral("ST"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(dynamic_cast<tavio::a11y::LineEditAccessible*>(iface), nullptr);
    int start = 0, end = 0;
    EXPECT_EQ(iface->textInterface()->textAtOffset(2, QAccessible::WordBoundary, &start, &end),
              QString());
    EXPECT_EQ(std::pair(start, end), std::pair(2, 2));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("ST"));

    QPlainTextEdit plain(QStringLiteral("LD\nHLT"));
    QAccessibleInterface* piface = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_NE(dynamic_cast<tavio::a11y::PlainTextAccessible*>(piface), nullptr);
    EXPECT_EQ(piface->textInterface()->textAtOffset(6, QAccessible::WordBoundary, &start, &end),
              QString());
    EXPECT_EQ(piface->textInterface()->textBeforeOffset(4, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("LD\n"));
    EXPECT_TRUE(piface->state().multiLine);
}

TEST(TextAccess, EditsGoThroughTheValidator) {
    QLineEdit line;
    line.setMaxLength(2);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&line);
    iface->editableTextInterface()->insertText(0, QStringLiteral("AB"));
    EXPECT_EQ(line.text(), QStringLiteral("AB"));
    EXPECT_TRUE(line.isModified());
    iface->editableTextInterface()->insertText(2, QStringLiteral("C"));  // too long: refused
    EXPECT_EQ(line.text(), QStringLiteral("AB"));
    iface->editableTextInterface()->replaceText(0, 1, QStringLiteral("X"));
    EXPECT_EQ(line.text(), QStringLiteral("XB"));
    iface->editableTextInterface()->deleteText(0, -1);
    EXPECT_EQ(line.text(), QString());
    line.setReadOnly(true);
    iface->editableTextInterface()->insertText(0, QStringLiteral("Z"));
    EXPECT_EQ(line.text(), QString());
}

}  // namespace
