// The smallest Qt Widgets program with a window: one label. What start-up is measured against.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("TAVIO Emulator"));
    label.show();
    return QApplication::exec();
}
