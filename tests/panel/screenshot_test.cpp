// Renders the panel and compares it pixel by pixel with the committed reference image
// tests/panel/data/panel.png. When the look changes on purpose, regenerate the reference:
//     TAVIO_UPDATE_REFERENCE=1 ctest --test-dir build/release -R ScreenshotTest
// (ctest runs it on the offscreen platform with the screen of tests/panel/offscreen_screen.json;
// ctest passes the variable on), then look at the new image before committing it. The rendering of
// this run is left in the build folder as panel.png either way.
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>

#include "panel/toolkit/qt_support.h"
#include "panel_fixture.h"

namespace {

using ScreenshotTest = PanelTest;

// Pixels whose channels differ by more than this count as different; fonts rendered by another
// FreeType build move a few edges by a shade.
constexpr int kChannelTolerance = 24;
// At most this share of the pixels may differ (a ten-thousandth: some 43 of the panel's).
constexpr double kDifferentShare = 0.0001;

TEST_F(ScreenshotTest, PanelLooksAsItsReferenceImage) {
    // A small program on the panel, stepped to its last instruction (its result stored at data
    // address 10), for a picture that shows something.
    Load({0x62, 0x2A, 0xB2, 0x15, 0x75, 0x10, 0x08});
    for (int i = 0; i < 3; ++i)
        dlg->OnStepInstruction();
    dlg->OnStepPhase();
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x10), "3F");
    // Nothing focused, so that no caret blinks into the picture.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    const tk::DialogUnits units = tk::DialogUnitsFor(dlg->GetWidget()->font());
    const QImage shot = dlg->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.width(), tk::MulDiv(515, units.baseX, 4));
    EXPECT_EQ(shot.height(), tk::MulDiv(295, units.baseY, 8));
    EXPECT_TRUE(shot.save(QStringLiteral(TAVIO_SCREENSHOT_DIR "/panel.png")));

    const QString referencePath = QStringLiteral(TAVIO_REFERENCE_DIR "/panel.png");
    if (std::getenv("TAVIO_UPDATE_REFERENCE")) {
        ASSERT_TRUE(shot.save(referencePath)) << referencePath.toStdString();
        GTEST_SKIP() << "reference image written to " << referencePath.toStdString();
    }
    QImage reference(referencePath);
    ASSERT_FALSE(reference.isNull()) << "no reference image " << referencePath.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), reference.size());
    long long different = 0;
    QRect where;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (d <= kChannelTolerance) continue;
            ++different;
            where |= QRect(x, y, 1, 1);
        }
    }
    const double share = static_cast<double>(different) / (shot.width() * shot.height());
    EXPECT_LE(share, kDifferentShare)
        << different << " pixels differ, within x " << where.left() << ".." << where.right()
        << ", y " << where.top() << ".." << where.bottom() << "; see "
        << TAVIO_SCREENSHOT_DIR "/panel.png";
}

}  // namespace
