// Draws the program icon IDR_MAINFRAME in 16, 32 and 48 pixels: a grey integrated-circuit
// package drawn in depth on a light blue ground, with red lettering on its top. Run it once
// after changing the artwork and commit what it writes:
//     tavio-make-icons /work/main/resources
// icon-N.png is installed for the desktop; icon-N.rgba, the same pixels as bytes R, G, B, A
// (not premultiplied) row by row, is compiled into the program, which shows it without an
// image decoder (finding Qt's decoders is a sizeable part of start-up).
// `tavio-make-icons --raw DIR` writes the .rgba files from the PNGs in DIR alone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cstdio>

namespace {

// The artwork is drawn on a 48 x 48 grid and scaled.
QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 48.0, size / 48.0);

    // Light blue ground.
    QLinearGradient sky(0, 0, 0, 48);
    sky.setColorAt(0, QColor(0xCF, 0xEA, 0xFB));
    sky.setColorAt(1, QColor(0x8C, 0xC8, 0xF0));
    p.setPen(QPen(QColor(0x4A, 0x8F, 0xC4), 1.5));
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 6, 6);

    // The package: a top face seen from the front and above, a front side and a right side.
    const QPointF backLeft(13, 13), backRight(41, 13), frontRight(44, 30), frontLeft(4, 30);
    const double thick = 5;

    // Pins on the far side peek out behind the top face.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9A, 0x9A, 0xA0));
    for (int i = 0; i < 5; ++i) {
        const double x = 15.5 + i * 5.6;
        p.drawRect(QRectF(x, 9.5, 2.4, 4));
    }
    // Pins on the near side hang below the front face.
    p.setBrush(QColor(0xC8, 0xC8, 0xCE));
    p.setPen(QPen(QColor(0x70, 0x70, 0x78), 0.6));
    for (int i = 0; i < 5; ++i) {
        const double x = 7.5 + i * 7.4;
        QPolygonF pin;
        pin << QPointF(x, 30 + thick - 1) << QPointF(x + 3.6, 30 + thick - 1)
            << QPointF(x + 3.6, 42) << QPointF(x, 42);
        p.drawPolygon(pin);
    }

    p.setPen(QPen(QColor(0x30, 0x30, 0x34), 0.8));
    QPolygonF front;
    front << frontLeft << frontRight << frontRight + QPointF(0, thick)
          << frontLeft + QPointF(0, thick);
    p.setBrush(QColor(0x5E, 0x5E, 0x64));
    p.drawPolygon(front);
    QPolygonF side;
    side << backRight << frontRight << frontRight + QPointF(0, thick)
         << backRight + QPointF(0, thick);
    p.setBrush(QColor(0x48, 0x48, 0x4E));
    p.drawPolygon(side);
    QPolygonF top;
    top << backLeft << backRight << frontRight << frontLeft;
    QLinearGradient face(0, 13, 0, 30);
    face.setColorAt(0, QColor(0x8E, 0x8E, 0x94));
    face.setColorAt(1, QColor(0xB4, 0xB4, 0xBA));
    p.setBrush(face);
    p.drawPolygon(top);

    // Pin-1 mark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6A, 0x6A, 0x70));
    p.drawEllipse(QPointF(11.5, 26.5), 1.5, 1.0);

    // Red lettering, laid onto the slanted top face.
    QTransform onFace;
    QPolygonF unit;
    unit << QPointF(0, 0) << QPointF(100, 0) << QPointF(100, 40) << QPointF(0, 40);
    QTransform::quadToQuad(unit, top, onFace);
    p.save();
    p.setTransform(onFace, true);
    p.setPen(QColor(0xD8, 0x10, 0x10));
    if (size >= 32) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(26);
        font.setStretch(QFont::SemiCondensed);
        p.setFont(font);
        p.drawText(QRectF(4, 2, 92, 36), Qt::AlignCenter, QStringLiteral("TAVIO"));
    } else {
        // Too small for letters to read: one red stroke of lettering.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD8, 0x10, 0x10));
        p.drawRect(QRectF(16, 13, 68, 14));
    }
    p.restore();
    p.end();
    return image;
}

bool WriteRaw(const QImage& image, const QString& path) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* line = reinterpret_cast<const char*>(rgba.constScanLine(y));
        if (file.write(line, 4LL * rgba.width()) != 4LL * rgba.width()) return false;
    }
    return file.flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool rawOnly = argc > 1 && QByteArray(argv[1]) == "--raw";
    const int dirArg = rawOnly ? 2 : 1;
    const QDir out(argc > dirArg ? QString::fromLocal8Bit(argv[dirArg]) : QStringLiteral("."));
    for (int size : {16, 32, 48}) {
        const QString png = out.filePath(QStringLiteral("icon-%1.png").arg(size));
        const QString raw = out.filePath(QStringLiteral("icon-%1.rgba").arg(size));
        const QImage image = rawOnly ? QImage(png) : DrawIcon(size);
        if (image.size() != QSize(size, size) || (!rawOnly && !image.save(png)) ||
            !WriteRaw(image, raw)) {
            std::fprintf(stderr, "cannot write the icon of %d pixels in %s\n", size,
                         qPrintable(out.path()));
            return 1;
        }
        std::printf("%s\n%s\n", qPrintable(png), qPrintable(raw));
    }
    return 0;
}
