// What the panel looks like to its users: names and tooltips through Qt's accessibility
// interface, the contrast of the lights and the marks measured on rendered images, the
// fixed-pitch cells, zoom, and a click that selects a cell's text.
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QToolTip>
#include <cmath>

#include "panel/emulator_layout.h"
#include "panel/toolkit/qt_support.h"
#include "panel_fixture.h"

namespace {

using tk::ControlKind;
using LookTest = PanelTest;

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage Render(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The accessible name of every one of the 625 controls, as a blind user's screen reader says
// it, and the label that names each box.
TEST_F(LookTest, EveryControlHasAnAccessibleNameAndLabelsNameTheirBoxes) {
    const tk::DialogTemplate& layout = tavio::EmulatorLayout();
    ASSERT_EQ(layout.controls.size(), 625u);
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        QWidget* w = dlg->GetControlAt(i)->GetWidget();
        const QString name = AccessibleName(w);
        if (layout.controls[i].id == IDC_LIVE_LINE) {
            // The live line is read as the text it shows.
            EXPECT_EQ(name, static_cast<QLabel*>(w)->text());
            continue;
        }
        EXPECT_FALSE(name.isEmpty()) << "position " << i;
    }
    struct Named {
        int id;
        const char* name;
    };
    const Named named[] = {
        {IDC_PROGRAM_CELL0 + 0x1A, "プログラム 1A"},
        {IDC_PROGRAM_CELL0 + 0xFF, "プログラム FF"},
        {IDC_DATA_CELL0 + 0x80, "データ 80"},
        {IDC_PC, "PC"},
        {IDC_ACC, "ACC"},
        {IDC_IR, "IR"},
        {IDC_ZF, "ZF"},
        {IDC_PHASE0, "フェーズ 0"},
        {IDC_PHASE2, "フェーズ 2"},
        {IDC_PHASE4, "フェーズ 4"},
        {IDC_OP, "OP"},
        {IDC_SS, "SS"},
        {IDC_CLKFRQ, "クロック周期 (ms)"},
        {IDC_BREAK_ADDRESS, "ブレークポイントアドレス"},
    };
    for (const Named& n : named)
        EXPECT_EQ(AccessibleName(Widget(n.id)), QString::fromUtf8(n.name)) << n.id;
    EXPECT_EQ(AccessibleName(dlg->GetControlAt(514 + 0xA)->GetWidget()), "列 0A");
    EXPECT_EQ(AccessibleName(dlg->GetControlAt(577)->GetWidget()), "行 F0");

    // Each box and light with a label is labelled by it, as Qt's accessibility relations say.
    struct Labelled {
        int id;
        const char* label;
    };
    const Labelled labelled[] = {
        {IDC_PC, "PC"},
        {IDC_ACC, "ACC"},
        {IDC_IX, "IX"},
        {IDC_MAR, "MAR"},
        {IDC_IR, "IR"},
        {IDC_CLKFRQ, "ms"},
        {IDC_PHASE0, "0"},
        {IDC_PHASE3, "3"},
        {IDC_PHASE4, "4"},
        {IDC_OP, "OP"},
        {IDC_BREAK_ADDRESS, "アドレス :"},
    };
    for (const Labelled& l : labelled) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Widget(l.id));
        ASSERT_NE(iface, nullptr);
        QStringList labels;
        for (const auto& [other, relation] : iface->relations(QAccessible::Label))
            labels << static_cast<QLabel*>(other->object())->text();
        EXPECT_EQ(labels, QStringList{QString::fromUtf8(l.label)}) << l.id;
    }
}

// Every button, check box, light and box says what it does; the keys are in the tooltip.
TEST_F(LookTest, TooltipsSayWhatEachControlDoesAndItsKey) {
    const tk::DialogTemplate& layout = tavio::EmulatorLayout();
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const ControlKind kind = layout.controls[i].kind;
        if (kind == ControlKind::Frame || kind == ControlKind::Label) continue;
        EXPECT_FALSE(dlg->GetControlAt(i)->GetWidget()->toolTip().isEmpty()) << "position " << i;
    }
    EXPECT_TRUE(Widget(IDC_SP)->toolTip().contains("F5"));
    EXPECT_TRUE(Widget(IDC_SI)->toolTip().contains("F6"));
    EXPECT_TRUE(Widget(IDC_SS)->toolTip().contains("F7"));
    EXPECT_TRUE(Widget(IDC_RESET)->toolTip().contains("F1"));
    EXPECT_TRUE(Widget(IDC_ALL_RESET)->toolTip().contains("F2"));
    // The cells carry the hint that the line below the panel used to show.
    const QString cell = Widget(IDC_DATA_CELL0 + 0x80)->toolTip();
    EXPECT_TRUE(cell.startsWith("データ 80")) << cell.toStdString();
    EXPECT_TRUE(cell.contains(QString::fromUtf8(tavio::kCellHint)));
}

// Lit against unlit, measured at the centre of the rendered lamp: at least 3 : 1 in a light
// and a dark palette; the user still cannot switch a light.
TEST_F(LookTest, LightsShowLitAgainstUnlitAtThreeToOneInLightAndDarkPalettes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) dlg->GetWidget()->setPalette(DarkPalette());
        for (int id : {IDC_PHASE0, IDC_PHASE3, IDC_OP}) {
            QWidget* light = Widget(id);
            Check(id, false);
            const QImage unlit = Render(light);
            Check(id, true);
            const QImage lit = Render(light);
            // The lamp is drawn at the left, centred vertically; sample its middle.
            const QPoint centre(light->height() / 2, light->height() / 2);
            const double ratio = Contrast(lit.pixelColor(centre), unlit.pixelColor(centre));
            EXPECT_GE(ratio, 3.0) << id << " lit " << lit.pixelColor(centre).name().toStdString()
                                  << " unlit " << unlit.pixelColor(centre).name().toStdString();
        }
    }
    Check(IDC_PHASE1, false);
    QTest::mouseClick(Widget(IDC_PHASE1), Qt::LeftButton);
    EXPECT_FALSE(Checked(IDC_PHASE1));
    // To a screen reader a light is a radio button that shows its state and cannot be
    // changed: read-only, not unavailable.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Widget(IDC_PHASE1));
    EXPECT_EQ(iface->role(), QAccessible::RadioButton);
    EXPECT_FALSE(iface->state().disabled);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_FALSE(iface->state().checked);
    Check(IDC_PHASE1, true);
    EXPECT_TRUE(iface->state().checked);
}

// A control that the program rewrites fills its whole rectangle itself, so nothing beneath it
// repaints, and in the frame's own colour, so the panel looks as before.
TEST_F(LookTest, ChangingControlsAreOpaqueInTheirFramesColour) {
    for (int id : {IDC_PROGRAM_CELL0, IDC_DATA_CELL0 + 0x77, IDC_PC, IDC_ZF, IDC_PHASE2, IDC_OP,
                   IDC_CLKFRQ, IDC_LIVE_LINE}) {
        QWidget* w = Widget(id);
        EXPECT_TRUE(w->testAttribute(Qt::WA_OpaquePaintEvent)) << id;
        // Painted alone, with nothing beneath, the control looks as it does in the panel (its
        // last column and row aside: a neighbour may be drawn over them).
        const QImage alone = Render(w);
        const QImage panel = Render(dlg->GetWidget()).copy(w->geometry());
        int differing = 0;
        for (int y = 0; y + 1 < alone.height(); ++y)
            for (int x = 0; x + 1 < alone.width(); ++x)
                differing += alone.pixel(x, y) != panel.pixel(x, y);
        EXPECT_EQ(differing, 0) << id;
    }
    for (int id : {IDC_SP, IDC_OPEN})
        EXPECT_FALSE(Widget(id)->testAttribute(Qt::WA_OpaquePaintEvent)) << id;
}

// Each mark shows without its colour (in grey levels, against the unmarked cell and against
// the other marks), and the digits stay readable on its tint in light and dark palettes.
TEST_F(LookTest, MarksShowWithoutColourAndKeepTheDigitsReadable) {
    const tk::Mark marks[] = {tk::Mark::Changed, tk::Mark::Read,       tk::Mark::Written,
                              tk::Mark::Current, tk::Mark::Breakpoint, tk::Mark::StopAddress};
    const auto grey = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
    // The shapes alone, in black on white: each kind has a shape of its own.
    std::vector<QImage> shapes;
    for (tk::Mark mark : marks) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        tk::PaintMarkShape(painter, image.rect(), mark, QPalette(), 1.0);
        shapes.push_back(image);
    }
    for (std::size_t a = 0; a < shapes.size(); ++a) {
        for (std::size_t b = a + 1; b < shapes.size(); ++b) {
            int differing = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    differing += std::abs(grey(shapes[a], x, y) - grey(shapes[b], x, y)) > 40;
            EXPECT_GE(differing, 6) << "marks " << a << " and " << b << " have the same shape";
        }
    }
    Focus(IDC_SP);  // the marks of cells without the focus ring
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) dlg->GetWidget()->setPalette(DarkPalette());
        CWnd* cell = dlg->GetDlgItem(IDC_PROGRAM_CELL0 + 0x42);
        cell->SetMark(tk::Mark::None);
        const QImage plain = Render(cell->GetWidget());
        const QPalette& palette = cell->GetWidget()->palette();
        for (tk::Mark mark : marks) {
            SCOPED_TRACE(static_cast<int>(mark));
            cell->SetMark(mark);
            const QImage image = Render(cell->GetWidget());
            // Lines above and below the digits (the rows beside them stay clear), visible in
            // grey levels: most of the top and bottom rows changed.
            int ring = 0, changed = 0;
            for (int y : {0, image.height() - 1}) {
                for (int x = 0; x < image.width(); ++x) {
                    ++ring;
                    changed += std::abs(grey(image, x, y) - grey(plain, x, y)) > 40;
                }
            }
            EXPECT_GE(changed * 2, ring) << changed << " of " << ring;
            // The tint, sampled between the digits and the mark's lines, against the text.
            const QColor tint = image.pixelColor(image.width() - 5, image.height() / 2);
            EXPECT_GE(Contrast(tint, palette.color(QPalette::Text)), 4.5)
                << "tint " << tint.name().toStdString();
        }
        cell->SetMark(tk::Mark::None);
    }
}

// A mark leaves every digit as readable as in an unmarked cell: pixel by pixel over the
// digits' box, ink stays ink and background stays background (each against its own
// background), so that no line of a mark joins a stroke ("62" read as "52").
TEST_F(LookTest, MarkedDigitsShowTheSameGlyphsAsUnmarked) {
    const tk::Mark marks[] = {tk::Mark::Changed, tk::Mark::Read,       tk::Mark::Written,
                              tk::Mark::Current, tk::Mark::Breakpoint, tk::Mark::StopAddress};
    const auto grey = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
    for (const int zoom : {100, 175}) {
        ASSERT_TRUE(dlg->SetZoom(zoom));
        for (const bool dark : {false, true}) {
            dlg->GetWidget()->setPalette(dark ? DarkPalette() : QPalette());
            for (const char* text : {"62", "80", "0F", "B2", "6A"}) {
                SCOPED_TRACE(testing::Message() << zoom << (dark ? " dark " : " light ") << text);
                CWnd* cell = dlg->GetDlgItem(IDC_DATA_CELL0 + 0x33);
                cell->SetWindowText(text);
                cell->SetMark(tk::Mark::None);
                const QImage plain = Render(cell->GetWidget());
                const int textGrey =
                    qGray(cell->GetWidget()->palette().color(QPalette::Text).rgb());
                const int plainBack = grey(plain, 0, 0);
                // The digits' box: every pixel nearer the text than the background.
                QRect box;
                const auto ink = [&](const QImage& image, int x, int y, int back) {
                    return std::abs(grey(image, x, y) - textGrey) <
                           std::abs(grey(image, x, y) - back);
                };
                for (int y = 0; y < plain.height(); ++y)
                    for (int x = 0; x < plain.width(); ++x)
                        if (ink(plain, x, y, plainBack)) box |= QRect(x, y, 1, 1);
                ASSERT_FALSE(box.isEmpty());
                for (tk::Mark mark : marks) {
                    SCOPED_TRACE(static_cast<int>(mark));
                    cell->SetMark(mark);
                    const QImage image = Render(cell->GetWidget());
                    const int back =
                        qGray(tk::ColoursOf(mark, cell->GetWidget()->palette()).tint.rgb());
                    int differing = 0;
                    for (int y = box.top(); y <= box.bottom(); ++y)
                        for (int x = box.left(); x <= box.right(); ++x)
                            differing += ink(plain, x, y, plainBack) != ink(image, x, y, back);
                    EXPECT_LE(differing, 2) << "of " << box.width() * box.height();
                }
                cell->SetMark(tk::Mark::None);
            }
        }
    }
    dlg->SetZoom(100);
}

// The panel's breakpoint is marked on its cell while 有効 is ticked: the cell the clock reads
// from the box (empty: 00; past FF, or negative: none), with a mark of its own, apart from the
// source window's breakpoints, at 3 : 1 in light and dark palettes; unticking removes it.
TEST_F(LookTest, ThePanelsBreakpointIsMarkedOnItsCellWhileEnabled) {
    const int p = IDC_PROGRAM_CELL0;
    const auto marked = [&] {
        std::vector<int> cells;
        for (int a = 0; a < 256; ++a)
            if (MarkOf(p + a) == tk::Mark::StopAddress) cells.push_back(a);
        for (int a = 0; a < 256; ++a)
            EXPECT_NE(MarkOf(IDC_DATA_CELL0 + a), tk::Mark::StopAddress);
        return cells;
    };
    // The current instruction elsewhere: its mark shows over the breakpoint's.
    dlg->Machine().Change(tavio::ChangeKind::Set, [](CProcessor& c) { c.m_PC = 0x80; });
    dlg->RefreshPanel(1);
    EXPECT_EQ(marked(), std::vector<int>{});
    QWidget* enable = Widget(IDC_BREAK_ENABLE);
    QTest::mouseClick(enable, Qt::LeftButton, Qt::NoModifier, QPoint(6, enable->height() / 2));
    ASSERT_TRUE(Checked(IDC_BREAK_ENABLE));
    EXPECT_EQ(marked(), std::vector<int>{0x00});  // the empty box names 00
    struct Typed {
        const char* keys;  // typed over the box's text; "" deletes it
        std::vector<int> cells;
    };
    const Typed typed[] = {{"3a", {0x3A}}, {"7", {0x07}}, {"-1", {}}, {"", {0x00}}, {"FF", {0xFF}}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.keys);
        Focus(IDC_SP);
        Focus(IDC_BREAK_ADDRESS);  // the text selected
        if (*t.keys)
            QTest::keyClicks(QApplication::focusWidget(), t.keys);
        else
            Key(Qt::Key_Backspace);
        EXPECT_EQ(marked(), t.cells);
    }
    // Past FF (as an Open or F8 may leave the box): no cell.
    dlg->SetDlgItemText(IDC_BREAK_ADDRESS, "100");
    dlg->RefreshPanel(1);
    EXPECT_EQ(marked(), std::vector<int>{});

    Focus(IDC_SP);
    Focus(IDC_BREAK_ADDRESS);
    QTest::keyClicks(QApplication::focusWidget(), "3A");
    Focus(IDC_SP);  // the cells drawn without the focus ring
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        dlg->GetWidget()->setPalette(dark ? DarkPalette() : QPalette());
        QWidget* cell = dlg->GetDlgItem(p + 0x3A)->GetWidget();
        ASSERT_EQ(MarkOf(p + 0x3A), tk::Mark::StopAddress);
        const QImage image = Render(cell);
        dlg->GetDlgItem(p + 0x3A)->SetMark(tk::Mark::None);
        const QImage plain = Render(cell);
        dlg->GetDlgItem(p + 0x3A)->SetMark(tk::Mark::Breakpoint);
        const QImage source = Render(cell);
        dlg->GetDlgItem(p + 0x3A)->SetMark(tk::Mark::StopAddress);
        // The bar over the digits: the top rows (clear of the digits), at 3 : 1 against the
        // unmarked cell and the tint.
        const QColor tint = image.pixelColor(image.width() - 5, image.height() / 2);
        for (int y = 0; y < 2; ++y) {
            const QColor line = image.pixelColor(image.width() / 2, y);
            EXPECT_GE(Contrast(line, plain.pixelColor(image.width() / 2, y)), 3.0) << y;
            EXPECT_GE(Contrast(line, tint), 3.0) << y;
        }
        // Not the source window's breakpoint: the shapes differ in grey levels.
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differing += std::abs(qGray(image.pixel(x, y)) - qGray(source.pixel(x, y))) > 40;
        EXPECT_GE(differing, 6);
    }
    // Unticked (Space on the box): no cell.
    Focus(IDC_BREAK_ENABLE);
    Key(Qt::Key_Space);
    ASSERT_FALSE(Checked(IDC_BREAK_ENABLE));
    EXPECT_EQ(marked(), std::vector<int>{});
}

// Cells and headings are in the fixed-pitch IPAGothic at the dialog font's size; the rest of
// the panel keeps the dialog font.
TEST_F(LookTest, CellsAndHeadingsUseTheFixedPitchFace) {
    const QFont dialogFont = dlg->GetWidget()->font();
    for (QWidget* w : {Widget(IDC_PROGRAM_CELL0), Widget(IDC_DATA_CELL0 + 0xFF),
                       dlg->GetControlAt(513)->GetWidget(), dlg->GetControlAt(561)->GetWidget()}) {
        EXPECT_EQ(QFontInfo(w->font()).family(), "IPAGothic");
        EXPECT_EQ(w->font().pointSizeF(), dialogFont.pointSizeF());
    }
    EXPECT_EQ(Widget(IDC_PC)->font(), dialogFont);
    EXPECT_EQ(Widget(IDC_SS)->font(), dialogFont);
}

// Ctrl+Plus, Ctrl+= and the keypad's + zoom in a step, Ctrl+Minus and the keypad's - zoom
// out, Ctrl+0 goes back; fonts, units and marks scale, the frame stays fixed, and the window
// never grows past its screen.
TEST_F(LookTest, ZoomKeysScaleThePanelInStepsWithinTheScreen) {
    QWidget* window = dlg->GetWidget();
    const QRect screen = window->screen()->availableGeometry();
    if (screen.width() < 1800 || screen.height() < 1000)
        GTEST_SKIP() << "needs a screen of 1800 x 1000 (tests/panel/offscreen_screen.json)";
    const QSize at100 = window->size();
    const QRect cellAt100 = Widget(IDC_DATA_CELL0 + 0x21)->geometry();
    Focus(IDC_PROGRAM_CELL0 + 5);
    Key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 110);
    Key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 125);
    Key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 150);
    Key(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 125);
    Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 110);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 5), "00");  // the keys typed nothing
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 175);
    EXPECT_NEAR(window->font().pointSizeF(), 9 * 1.75, 0.01);
    EXPECT_NEAR(Widget(IDC_PROGRAM_CELL0)->font().pointSizeF(), 9 * 1.75, 0.01);
    const tk::DialogUnits& u = dlg->Units();
    EXPECT_EQ(window->size(), QSize(u.X(515), u.Y(295)));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // still a fixed frame
    EXPECT_EQ(Widget(IDC_DATA_CELL0 + 0x21)->geometry(),
              QRect(u.X(245), u.Y(55), u.X(10), u.Y(10)));
    EXPECT_GT(window->width(), at100.width() * 3 / 2);

    // As far as the screen allows: 200 % of this panel fits 1920 x 1080, 250 % does not, so
    // the step after 200 is the largest zoom that fits.
    Key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 200);
    for (int i = 0; i < 10; ++i)
        Key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(dlg->ZoomPercent(), 200);
    EXPECT_LT(dlg->ZoomPercent(), 250);
    EXPECT_FALSE(dlg->FitsScreen(dlg->ZoomPercent() + 1));
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
    Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 200);
    EXPECT_LE(window->frameGeometry().width(), screen.width());
    EXPECT_LE(window->frameGeometry().height(), screen.height());
    EXPECT_TRUE(screen.contains(window->frameGeometry()));

    // A mark's lines grow with the panel: the thick frame of Written is 4 pixels at 200 %.
    CWnd* cell = dlg->GetDlgItem(IDC_PROGRAM_CELL0 + 0x10);
    cell->SetMark(tk::Mark::Written);
    const QImage marked = Render(cell->GetWidget());
    const QRgb line = marked.pixel(marked.width() / 2, 0);
    int rows = 0;  // rows at the top in the frame's colour, in the cell's middle column
    while (rows < marked.height() && marked.pixel(marked.width() / 2, rows) == line)
        ++rows;
    EXPECT_EQ(rows, 4);

    Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 100);
    EXPECT_EQ(window->size(), at100);
    EXPECT_EQ(Widget(IDC_DATA_CELL0 + 0x21)->geometry(), cellAt100);
    EXPECT_EQ(window->font().pointSize(), 9);
    Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 100);  // no step below the panel's own size
}

// A check box's tick box grows with the zoom like the lights and the text, and a mark's lines
// leave it whole: the box's pixels are the same marked and unmarked.
TEST_F(LookTest, TickBoxesScaleWithTheZoomAndMarksLeaveThemWhole) {
    const auto grey = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
    // The tick box's width: columns from the left up to the first one of background only.
    const auto boxWidth = [&](const QImage& image) {
        const int back = grey(image, image.width() - 1, 0);
        for (int x = 0; x < image.width(); ++x) {
            bool blank = true;
            for (int y = 0; y < image.height(); ++y)
                blank = blank && std::abs(grey(image, x, y) - back) < 16;
            if (blank && x > 2) return x;
        }
        return image.width();
    };
    CWnd* zf = dlg->GetDlgItem(IDC_ZF);
    zf->SetCheck(1);
    const int at100 = boxWidth(Render(zf->GetWidget()));
    ASSERT_GE(at100, 8);
    ASSERT_TRUE(dlg->SetZoom(175));
    for (const int id : {IDC_ZF, IDC_CF, IDC_FORCE_MAP_UPDATE}) {
        SCOPED_TRACE(id);
        CWnd* box = dlg->GetDlgItem(id);
        const QImage plain = Render(box->GetWidget());
        const int width = boxWidth(plain);
        EXPECT_GE(width, at100 * 16 / 10) << at100;
        for (tk::Mark mark : {tk::Mark::Changed, tk::Mark::Written}) {
            box->SetMark(mark);
            const QImage image = Render(box->GetWidget());
            int differing = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < width; ++x)
                    if (std::abs(grey(image, x, y) - grey(plain, x, y)) > 40 &&
                        std::abs(grey(plain, x, y) - grey(plain, width, 0)) > 16)
                        ++differing;
            EXPECT_LE(differing, 2) << static_cast<int>(mark);
        }
        box->SetMark(tk::Mark::None);
    }
    dlg->SetZoom(100);
}

// A zoom that moved the window to keep it on the screen: Ctrl+0 puts it back where it was,
// unless the user moved it since.
TEST_F(LookTest, ZoomBackToOwnSizeRestoresThePlaceZoomMoved) {
    QWidget* window = dlg->GetWidget();
    if (window->screen()->availableGeometry().width() < 1800)
        GTEST_SKIP() << "needs a screen of 1800 x 1000 (tests/panel/offscreen_screen.json)";
    const QPoint place(340, 221);
    window->move(place);
    QApplication::processEvents();
    ASSERT_EQ(window->pos(), place);
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Plus, Qt::ControlModifier);
    ASSERT_EQ(dlg->ZoomPercent(), 200);
    ASSERT_NE(window->pos(), place);  // moved to keep the grown window on the screen
    Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(window->pos(), place);
    // Moved by the user while zoomed: it stays where the user put it.
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Plus, Qt::ControlModifier);
    window->move(window->pos() + QPoint(0, -10));
    QApplication::processEvents();
    const QPoint moved = window->pos();
    Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(window->pos(), moved);
}

// Any two digits show whole in a cell at every zoom, and a third never fits.
TEST_F(LookTest, CellsTakeTwoDigitsAtEveryZoom) {
    for (int zoom : CDialog::kZoomSteps) {
        if (!dlg->SetZoom(zoom)) continue;
        SCOPED_TRACE(zoom);
        for (int id : {IDC_PROGRAM_CELL0, IDC_DATA_CELL0 + 0xFF}) {
            auto* edit = static_cast<tk::EditControl*>(Widget(id));
            for (int v = 0; v < 256; ++v)
                ASSERT_TRUE(edit->Fits(QString::asprintf("%2.2X", v))) << id << ' ' << v;
            EXPECT_FALSE(edit->Fits("000"));
            EXPECT_FALSE(edit->Fits("FFF"));
        }
        Focus(IDC_PROGRAM_CELL0 + 3);
        Edit(IDC_PROGRAM_CELL0 + 3)->end(false);
        Key(Qt::Key_7);
        EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 3), "00");
    }
}

// A click selects the cell's two digits, so that typing replaces them; a register box keeps
// the caret where it was clicked.
TEST_F(LookTest, ClickInACellSelectsItsTextSoTypingReplacesIt) {
    SetText(IDC_PROGRAM_CELL0 + 0x31, "4C");
    QWidget* cell = Widget(IDC_PROGRAM_CELL0 + 0x31);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(3, cell->height() / 2));
    EXPECT_EQ(QApplication::focusWidget(), cell);
    EXPECT_EQ(Edit(IDC_PROGRAM_CELL0 + 0x31)->selectedText(), "4C");
    QTest::keyClicks(cell, "e7");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x31), "E7");
    // Clicked again, the new text is selected again.
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(3, cell->height() / 2));
    EXPECT_EQ(Edit(IDC_PROGRAM_CELL0 + 0x31)->selectedText(), "E7");

    QTest::mouseClick(Widget(IDC_PC), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), Widget(IDC_PC));
    EXPECT_TRUE(Edit(IDC_PC)->selectedText().isEmpty());
}

}  // namespace
