// The application shell: InitInstance, the icon, the window's frame, painting when minimised.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include "panel/emulator_app.h"
#include "panel_fixture.h"

namespace {

using ShellTest = PanelTest;

TEST(Shell, InitInstanceRunsThePanelModallyAndEndsTheProgramWhenItCloses) {
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    bool sawPanel = false;
    // Must be queued before InitInstance, which blocks in the panel's modal loop: the callback
    // fires inside that loop, while the locals it captures by reference are still alive.
    QTimer::singleShot(50, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        sawPanel = modal && modal->windowTitle() == QStringLiteral("TAVIO Emulator Ver.1.10") &&
                   app->m_pMainWnd && app->m_pMainWnd->GetWidget() == modal;
        // Escape closes the panel and so lets InitInstance return; it goes to the focused control
        // if there is one, else to the dialog itself.
        if (modal)
            QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Escape);
    });
    EXPECT_FALSE(app->InitInstance());
    EXPECT_TRUE(sawPanel);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
}

TEST_F(ShellTest, IconComesInThreeSizesAndIsTheWindowsIcon) {
    ASSERT_NE(dlg->Icon(), nullptr);
    EXPECT_EQ(dlg->OnQueryDragIcon(), dlg->Icon());
    const QIcon icon = dlg->GetWidget()->windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 32, 48}) {
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
        // The pixels compiled in are those of the PNG installed for the desktop.
        const QImage installed = QImage(QStringLiteral(TAVIO_RESOURCES_DIR "/icon-%1.png").arg(s))
                                     .convertToFormat(QImage::Format_ARGB32);
        // A PNG that fails to load gives a null image of size 0x0, so it stops the test here.
        ASSERT_EQ(installed.size(), QSize(s, s));
        // QImage equality also compares formats, hence ARGB32 on both sides.
        EXPECT_EQ(icon.pixmap(s, s).toImage().convertToFormat(QImage::Format_ARGB32), installed)
            << s;
    }
}

TEST_F(ShellTest, WindowIsFixedWithoutMinimiseOrMaximiseBox) {
    QWidget* w = dlg->GetWidget();
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
}

TEST_F(ShellTest, MinimisedPanelPaintsItsIconCentred) {
    QWidget* w = dlg->GetWidget();
    w->showMinimized();
    ASSERT_TRUE(dlg->IsIconic());
    QPixmap canvas(w->size());
    // Black first, so that the background check at (5, 5) shows that painting really happened.
    canvas.fill(Qt::black);
    // Without the DrawChildren flag the controls are left out and cannot cover the icon.
    w->render(&canvas, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QImage shot = canvas.toImage();
    const QImage icon = w->windowIcon().pixmap(32, 32).toImage();
    // Adding 1 rounds an odd remainder up: a width of 901 gives 870 / 2 = 435, a width of 900
    // gives 869 / 2 = 434.
    const int x = (w->width() - 32 + 1) / 2, y = (w->height() - 32 + 1) / 2;
    // The icon's opaque middle pixels appear at the centre; outside it, the background.
    for (const QPoint p : {QPoint(16, 16), QPoint(10, 20), QPoint(24, 12)})
        EXPECT_EQ(shot.pixelColor(x + p.x(), y + p.y()), icon.pixelColor(p))
            << p.x() << ',' << p.y();
    EXPECT_EQ(shot.pixelColor(5, 5), w->palette().window().color());
    w->showNormal();
}

}  // namespace
