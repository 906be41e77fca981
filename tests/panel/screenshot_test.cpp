// Renders the panel to a PNG in the build folder and checks its size against the dialog
// units of its font.
#include <QPixmap>

#include "panel/toolkit/qt_support.h"
#include "panel_fixture.h"

namespace {

using ScreenshotTest = PanelTest;

TEST_F(ScreenshotTest, PanelRendersAtItsSizeInDialogUnits) {
    // A small program on the panel, stepped to its last instruction (its result stored at data
    // address 10), for a picture that shows something.
    Load({0x62, 0x2A, 0xB2, 0x15, 0x75, 0x10, 0x08});
    for (int i = 0; i < 3; ++i)
        dlg->OnStepInstruction();
    dlg->OnStepPhase();
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x10), "3F");
    const tk::DialogUnits units = tk::DialogUnitsFor(dlg->GetWidget()->font());
    const QPixmap shot = dlg->GetWidget()->grab();
    EXPECT_EQ(shot.width(), tk::MulDiv(515, units.baseX, 4));
    EXPECT_EQ(shot.height(), tk::MulDiv(295, units.baseY, 8));
    const QString path = QStringLiteral(TAVIO_SCREENSHOT_DIR "/panel.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

}  // namespace
