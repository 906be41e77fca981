// Where the keyboard is, as a user sees it: the focus ring of buttons, check boxes, the grid's
// edit box, a register box, the source editor and the phase log, measured on rendered pixels
// in a light and a dark palette at 100 % and 200 %.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cmath>
#include <functional>

#include "panel/views/code_editor.h"
#include "panel/views/phase_log.h"
#include "panel/views/source_window.h"
#include "panel_fixture.h"

namespace {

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

// The widget with one pixel of what surrounds it, as its window shows it.
QImage WithSurroundings(QWidget* w) {
    QWidget* parent = w->parentWidget();
    const QRect around = w->geometry().adjusted(-1, -1, 1, 1);
    return parent->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
}

class FocusRingTest : public PanelTest {
  protected:
    struct Target {
        const char* what;
        std::function<QWidget*()> widget;
        // Where the ring is sampled across: a column (for the top and bottom edges) and a row
        // (for the left and right edges, -1: the sides are not sampled, a cell's digits fill
        // its middle rows). In the widget's pixels, as fractions of its size.
        double column, row;
        bool left = true;
    };

    // The ring's width along each sampled edge, in pixels whose focused colour is at 3 : 1 or
    // more against their unfocused colour; and the ring against what lies just outside and
    // just inside it, in the focused picture.
    void Measure(const Target& t, QWidget* elsewhere, int wanted) {
        SCOPED_TRACE(t.what);
        QWidget* w = t.widget();
        elsewhere->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_FALSE(w->hasFocus());
        const QImage before = WithSurroundings(w);
        w->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(w->hasFocus());
        const QImage after = WithSurroundings(w);
        ASSERT_EQ(before.size(), after.size());
        const auto changed = [&](int x, int y) {
            return Contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0;
        };
        // What shows of the widget (a grid's edit box may lie under its neighbours' edges), in
        // the image's coordinates: the widget starts at 1, 1.
        const QRect shown =
            (w->mask().isEmpty() ? w->rect() : w->mask().boundingRect()).translated(1, 1);
        const int x = shown.left() + static_cast<int>(t.column * (shown.width() - 1));
        struct Edge {
            const char* name;
            QPoint outside, step;  // the pixel outside the edge and the step inwards
        };
        std::vector<Edge> edges = {{"top", {x, shown.top() - 1}, {0, 1}},
                                   {"bottom", {x, shown.bottom() + 1}, {0, -1}}};
        if (t.row >= 0) {
            const int y = shown.top() + static_cast<int>(t.row * (shown.height() - 1));
            if (t.left) edges.push_back({"left", {shown.left() - 1, y}, {1, 0}});
            edges.push_back({"right", {shown.right() + 1, y}, {-1, 0}});
        }
        for (const Edge& e : edges) {
            SCOPED_TRACE(e.name);
            // The ring: the pixels of its colour from the edge inwards, each changed by the focus
            // (a selection that comes with the focus lies inside it).
            int width = 0;
            QPoint p = e.outside + e.step;
            const QRgb ringColour = after.pixel(p);
            while (width < 8 && changed(p.x(), p.y()) && after.pixel(p) == ringColour) {
                ++width;
                p += e.step;
            }
            EXPECT_GE(width, wanted);
            if (width < wanted)
                for (int i = 0; i < 6; ++i) {
                    const QPoint q = e.outside + i * e.step;
                    ADD_FAILURE() << i << " " << before.pixelColor(q).name().toStdString() << " -> "
                                  << after.pixelColor(q).name().toStdString();
                }
            if (width == 0) continue;
            const QColor ring = after.pixelColor(e.outside + e.step);
            const QColor out = after.pixelColor(e.outside), in = after.pixelColor(p);
            EXPECT_GE(Contrast(ring, out), 3.0)
                << ring.name().toStdString() << " outside " << out.name().toStdString();
            EXPECT_GE(Contrast(ring, in), 3.0)
                << ring.name().toStdString() << " inside " << in.name().toStdString();
        }
    }
};

TEST_F(FocusRingTest, AtLeastTwoPixelsGrowingWithTheZoomAtThreeToOneInLightAndDark) {
    Key(Qt::Key_F12);
    tavio::views::SourceWindow* source = dlg->SourceWindow();
    ASSERT_NE(source, nullptr);
    QWidget* log = source->Log()->findChild<QTreeWidget*>();
    ASSERT_NE(log, nullptr);
    const Target panelTargets[] = {
        {"SP", [&] { return Widget(IDC_SP); }, 0.5, 0.5},
        {"開く", [&] { return Widget(IDC_OPEN); }, 0.5, 0.5},
        // A check box's ring keeps clear of its tick box, which is its left edge.
        {"CF", [&] { return Widget(IDC_CF); }, 0.9, 0.5, false},
        {"ダイアログ非表示", [&] { return Widget(IDC_HIDE_DIALOGS); }, 0.9, 0.5, false},
        {"cell 42", [&] { return Widget(IDC_PROGRAM_CELL0 + 0x42); }, 0.5, -1},
        {"PC", [&] { return Widget(IDC_PC); }, 0.5, -1},
    };
    QPushButton* save = nullptr;  // a button of plain Qt
    for (QPushButton* b : source->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("保存")) save = b;
    ASSERT_NE(save, nullptr);
    const Target sourceTargets[] = {
        {"editor", [&] { return static_cast<QWidget*>(source->Editor()); }, 0.5, 0.5},
        {"log", [&] { return log; }, 0.5, 0.5},
        {"source 保存", [&] { return static_cast<QWidget*>(save); }, 0.5, 0.5},
    };
    const QPalette light = QApplication::palette();
    QPalette darkPalette = DarkPalette();
    darkPalette.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));  // the margin
    for (const int zoom : {100, 200}) {
        ASSERT_TRUE(dlg->SetZoom(zoom));
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << zoom << (dark ? " % dark" : " % light"));
            // The desktop's palette, which every window takes.
            QApplication::setPalette(dark ? darkPalette : light);
            const int wanted = zoom == 100 ? 2 : 4;
            dlg->GetWidget()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg->GetWidget()));
            for (const Target& t : panelTargets)
                Measure(t, Widget(IDC_CLKFRQ), wanted);
            source->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(source));
            Measure(sourceTargets[0], log, wanted);
            Measure(sourceTargets[1], source->Editor(), wanted);
            Measure(sourceTargets[2], source->Editor(), wanted);
        }
    }
    QApplication::setPalette(light);
    dlg->SetZoom(100);
}

}  // namespace
