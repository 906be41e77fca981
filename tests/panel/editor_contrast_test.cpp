// The source editor's colours measured on its rendered pixels, in a light and a dark palette:
// each kind of word, and the words on the PC line, at 4.5:1 against what they are drawn on;
// the breakpoint's circle and the error's wavy underline at 3:1.
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QTextBlock>
#include <cmath>
#include <map>

#include "panel/views/code_editor.h"
#include "panel/views/contrast.h"
#include "panel/views/source_window.h"
#include "panel_fixture.h"

namespace {

using tavio::views::CodeEditor;
using tavio::views::ContrastRatio;
using tavio::views::SourceWindow;

// The colour most of a rectangle has: the background there.
QColor Background(const QImage& image, const QRect& r) {
    std::map<QRgb, int> count;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[image.pixel(x, y)];
    return QColor(std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

// The strongest contrast that a pixel of the rectangle has against `background`: the core of
// a glyph's stroke or of a mark.
double Strongest(const QImage& image, const QRect& r, const QColor& background) {
    double best = 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, ContrastRatio(QColor(image.pixel(x, y)), background));
    return best;
}

class EditorContrastTest : public PanelTest, public testing::WithParamInterface<bool> {};

TEST_P(EditorContrastTest, WordsMarksAndThePcLineKeepTheirContrast) {
    const bool dark = GetParam();
    Key(Qt::Key_F12);
    SourceWindow* window = dlg->SourceWindow();
    ASSERT_NE(window, nullptr);
    if (dark) {
        QPalette p = DarkPalette();
        p.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x30));
        p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        window->setPalette(p);
    }
    CodeEditor* editor = window->Editor();
    QFont font = editor->font();
    font.setPointSize(14);  // strokes wide enough to hold their full colour
    editor->setFont(font);
    // Line 1 holds every kind of word; line 2 the same, to carry the PC line; line 3 an error.
    editor->setPlainText(
        "L: LD ACC, 0x05 ; note\n"
        "   ST IX, (80H) ; note\n"
        "   BNZ NOWHERE\n"
        "*** listing\n"
        "   ORG 10H\n");
    ASSERT_TRUE(window->AssembleAndLoad() == false);  // the error keeps it from loading
    editor->setPlainText(editor->toPlainText().replace("BNZ NOWHERE", "BNZ L"));
    ASSERT_TRUE(window->AssembleAndLoad());
    Key(Qt::Key_F6);  // PC on line 2
    window->Sync();
    ASSERT_EQ(editor->CurrentBlock(), 1);
    editor->setPlainText(editor->toPlainText().replace("BNZ L", "BNZ NOWHERE"));
    window->CurrentAssembly();
    // The PC line is put on line 2 again (the text was replaced), and drawn at once, before
    // the window's frame would take it away from a text that no longer assembles.
    editor->SetCurrentBlock(-1, false);
    editor->SetCurrentBlock(1, false);
    window->ToggleBreakpoint(0x00);
    editor->resize(700, 400);

    const QImage image = editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint viewport = editor->viewport()->geometry().topLeft();
    QTextDocument* document = editor->document();
    // The box of columns [from, to) of a line, in the grabbed image.
    const auto box = [&](int line, int from, int to) {
        const QTextBlock block = document->findBlockByNumber(line);
        QTextCursor a(block), b(block);
        a.setPosition(block.position() + from);
        b.setPosition(block.position() + to);
        const QRect ra = editor->cursorRect(a), rb = editor->cursorRect(b);
        return QRect(QPoint(ra.left() + 1, ra.top() + 1), QPoint(rb.left() - 1, rb.bottom() - 3))
            .translated(viewport);
    };
    struct Word {
        int line, from, to;
        const char* what;
    };
    const Word words[] = {
        {0, 0, 1, "label"},
        {0, 3, 5, "mnemonic"},
        {0, 6, 9, "register"},
        {0, 11, 15, "number"},
        {0, 16, 22, "comment"},
        {1, 3, 5, "mnemonic on the PC line"},
        {1, 6, 8, "register on the PC line"},
        {1, 11, 14, "number on the PC line"},
        {1, 17, 22, "comment on the PC line"},
        {3, 0, 11, "*** comment"},
        {4, 3, 6, "directive"},
    };
    for (const Word& w : words) {
        const QRect r = box(w.line, w.from, w.to);
        const QColor background = Background(image, r.adjusted(-2, 0, 2, 0));
        EXPECT_GE(Strongest(image, r, background), 4.5) << w.what << (dark ? " (dark)" : "");
    }
    // The PC line is told apart from the other lines by its background.
    const QColor base = Background(image, box(0, 0, 22));
    const QColor pcLine = Background(image, box(1, 0, 22));
    EXPECT_NE(base, pcLine);

    // The wavy underline under NOWHERE: the rows just below the text.
    const QRect word = box(2, 7, 14);
    const QRect under(word.left(), word.bottom() + 1, word.width(), 5);
    EXPECT_GE(Strongest(image, under, base), 3.0) << "underline" << (dark ? " (dark)" : "");
    // The breakpoint's circle in the margin of line 1.
    const QRect line1 = box(0, 0, 1);
    const QRect circle(0, line1.top() - 1, editor->MarginWidth() / 3, line1.height());
    const QColor margin = Background(image, QRect(1, line1.top(), editor->MarginWidth() - 2, 2));
    EXPECT_GE(Strongest(image, circle, margin), 3.0) << "breakpoint" << (dark ? " (dark)" : "");
}

INSTANTIATE_TEST_SUITE_P(Palettes, EditorContrastTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Dark" : "Light";
                         });

}  // namespace
