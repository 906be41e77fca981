// The application object, icons, fonts and dialog units, key codes and the program's start.
#include <dlfcn.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <map>
#include <thread>
#include <tuple>

#include "controls.h"
#include "qt_support.h"

namespace {

std::map<int, std::unique_ptr<IconData>>& IconRegistry() {
    static std::map<int, std::unique_ptr<IconData>> registry;
    return registry;
}

CWinApp* g_app = nullptr;

}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON: return 32;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CWinApp

CWinApp::CWinApp() {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

bool CWinApp::InitInstance() {
    return true;
}

void CWinApp::Enable3dControls() {}

HICON CWinApp::LoadIcon(int id) const {
    auto& registry = IconRegistry();
    if (const auto it = registry.find(id); it != registry.end()) return it->second.get();
    QIcon icon;
    const QDir dir(QStringLiteral(":/icons/%1").arg(id));
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(dir.filePath(name));
    // N.rgba: an N x N image as bytes R, G, B, A, row by row. Shown without an image decoder,
    // whose plugins Qt would look for on the first image it reads.
    for (const QString& name : dir.entryList({QStringLiteral("*.rgba")}, QDir::Files)) {
        bool number = false;
        const int side = QFileInfo(name).baseName().toInt(&number);
        QFile file(dir.filePath(name));
        if (!number || side <= 0 || side > 1024 || !file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        if (bytes.size() != 4LL * side * side) continue;
        const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), side, side, 4 * side,
                           QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image.copy()));
    }
    if (icon.isNull()) return nullptr;
    auto data = std::make_unique<IconData>();
    data->icon = icon;
    HICON handle = data.get();
    registry.emplace(id, std::move(data));
    return handle;
}

CWinApp* AfxGetApp() {
    return g_app;
}

namespace tk {

namespace {

// Fusion, with the panel of an opaque edit box drawn once per look and copied after that: the
// antialiased frame costs more than the rest of a box's paint, and the clock repaints the
// same few boxes sixty times a second. The copy holds the box's fill beneath the panel, so
// that it replaces exactly the pixels that drawing would give.
//
// Framed scroll areas (the source editor, the phase log, lists) get the focus ring as their
// frame: a frame as wide as the ring, drawn in the ring's colour while the area has the focus,
// growing with its font (2 pixels per 12 of the font's pixel size, at least 2).
class PanelStyle : public QProxyStyle {
  public:
    explicit PanelStyle(QStyle* base) : QProxyStyle(base) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_DefaultFrameWidth && RingFramed(widget)) return RingOf(widget);
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ShapedFrame && RingFramed(widget) && widget->hasFocus())
            return PaintFocusRing(*painter, option->rect, option->palette, RingOf(widget));
        QProxyStyle::drawControl(element, option, painter, widget);
        // Buttons and check boxes of plain Qt (the source window's, the message boxes', the
        // file choosers'): the same ring as the dialogs' own controls draw themselves, a check
        // box's clear of its tick box.
        const bool button = element == CE_PushButton, check = element == CE_CheckBox;
        if ((button || check) && widget && (option->state & State_HasFocus) &&
            !dynamic_cast<const ControlLook*>(widget)) {
            painter->save();
            if (check)
                painter->setClipRegion(QRegion(option->rect) -
                                       QRegion(subElementRect(SE_CheckBoxIndicator, option, widget)
                                                   .adjusted(-1, -1, 1, 1)));
            PaintFocusRing(*painter, option->rect, option->palette, RingOf(widget));
            painter->restore();
        }
    }

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (qobject_cast<QAbstractScrollArea*>(widget)) widget->installEventFilter(this);
    }
    void unpolish(QWidget* widget) override {
        if (qobject_cast<QAbstractScrollArea*>(widget)) widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    bool eventFilter(QObject* object, QEvent* event) override {
        // A zoom changes the font: the frame takes the ring's new width (a frame finds its
        // width again only on a change of style).
        if (event->type() == QEvent::FontChange) {
            auto* area = static_cast<QAbstractScrollArea*>(object);
            if (RingFramed(area) && area->frameWidth() != RingOf(area)) {
                QEvent restyled(QEvent::StyleChange);
                QCoreApplication::sendEvent(area, &restyled);
            }
        }
        return QProxyStyle::eventFilter(object, event);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* edit = dynamic_cast<const EditControl*>(widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element != PE_PanelLineEdit || !edit || !frame || !edit->Fill().isValid() ||
            option->rect != edit->rect() || painter->transform().type() != QTransform::TxNone)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const qreal ratio = painter->device()->devicePixelRatio();
        const Key key{option->rect.size(),
                      static_cast<unsigned>(option->state),
                      frame->lineWidth,
                      frame->features,
                      option->palette.cacheKey(),
                      edit->Fill().rgba(),
                      ratio};
        auto found = m_panels.find(key);
        if (found == m_panels.end()) {
            if (m_panels.size() >= 256) m_panels.clear();  // palettes come and go with marks
            QImage image(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(edit->Fill());
            QPainter inner(&image);
            QStyleOptionFrame at = *frame;
            at.rect.moveTopLeft(QPoint(0, 0));
            QProxyStyle::drawPrimitive(element, &at, &inner, widget);
            inner.end();
            found = m_panels.emplace(key, std::move(image)).first;
        }
        painter->drawImage(option->rect.topLeft(), found->second);
    }

  private:
    static bool RingFramed(const QWidget* widget) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
        return area && area->frameShape() == QFrame::StyledPanel;
    }
    static int RingOf(const QWidget* widget) {
        return FocusRingWidth(QFontInfo(widget->font()).pixelSize() / 12.0);
    }

    using Key = std::tuple<QSize, unsigned, int, unsigned, qint64, QRgb, qreal>;
    struct Less {
        bool operator()(const Key& a, const Key& b) const {
            const auto size = [](const Key& k) {
                return std::pair(std::get<0>(k).width(), std::get<0>(k).height());
            };
            if (size(a) != size(b)) return size(a) < size(b);
            return std::tuple(std::get<1>(a), std::get<2>(a), std::get<3>(a), std::get<4>(a),
                              std::get<5>(a), std::get<6>(a)) <
                   std::tuple(std::get<1>(b), std::get<2>(b), std::get<3>(b), std::get<4>(b),
                              std::get<5>(b), std::get<6>(b));
        }
    };
    mutable std::map<Key, QImage, Less> m_panels;
};

}  // namespace

void InitializeToolkit() {
    // One look everywhere, whatever desktop the program runs on.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new PanelStyle(fusion));
}

namespace {

QFont FontOf(const std::vector<std::string>& names, int pointSize) {
    QFont font;
    QStringList families;
    for (const std::string& family : names)
        families << ToQt(family);
    // The first installed face alone. Given a list, Qt looks up the fallback faces of every
    // script of every text at once (a sort of all the system's fonts each time, a tenth of
    // the panel's start-up); with one face it does so only for a character the face lacks.
    // Each list is resolved once, against the installed faces' own names: asking Qt whether
    // a face is installed runs fontconfig's substitutions for every name asked for. A list
    // none of whose faces is installed is left to Qt as it is.
    static std::map<std::vector<std::string>, QStringList> resolved;
    auto found = resolved.find(names);
    if (found == resolved.end()) {
        const QStringList installed = QFontDatabase::families();
        QStringList chosen = families;
        for (const QString& family : families) {
            if (installed.contains(family, Qt::CaseInsensitive)) {
                chosen = QStringList{family};
                break;
            }
        }
        found = resolved.emplace(names, std::move(chosen)).first;
    }
    font.setFamilies(found->second);
    font.setPointSize(pointSize);
    return font;
}

}  // namespace

QFont DialogFont(const DialogTemplate& layout) {
    return FontOf(layout.fontFamilies, layout.pointSize);
}

QFont FixedFont(const DialogTemplate& layout) {
    // Asked for by name: Qt does not count every fixed-pitch face as one (IPAGothic is not).
    if (layout.fixedFamilies.empty()) return DialogFont(layout);
    return FontOf(layout.fixedFamilies, layout.pointSize);
}

DialogUnits DialogUnitsFor(const QFont& font) {
    const QFontMetrics metrics(font);
    DialogUnits units;
    units.baseX = AverageCharWidth(metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")));
    units.baseY = metrics.height();
    return units;
}

UINT VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return 0x25;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return 0x27;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt: return 0x12;
        default: return VK_UNKNOWN;
    }
}

}  // namespace tk

namespace {

// A thread joined when it goes out of scope.
struct JoinedThread {
    std::thread thread;
    explicit JoinedThread(std::thread started) : thread(std::move(started)) {}
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    ~JoinedThread() {
        if (thread.joinable()) thread.join();
    }
};

// fontconfig reads its configuration (dozens of XML files) the first time anyone asks it
// anything: most of the cost of Qt's font database. Qt links fontconfig; asked here, on a
// thread of its own, it does so while Qt connects to the display.
void ReadFontConfiguration() {
    using Init = int (*)();
    if (void* init = dlsym(RTLD_DEFAULT, "FcInit")) reinterpret_cast<Init>(init)();
}

}  // namespace

int AfxWinMain(int argc, char** argv) {
    // Qt sees the program's name only: the program reads no command line.
    static char fallbackName[] = "tavio-emulator";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    // On X11 Qt paints into an image shared with the server and waits for the server at the
    // start of every paint until it has read the last one: a round trip each frame while the
    // clock runs. The panel repaints a few small boxes at a time, which go to the server as
    // cheaply through the connection. A value set by the user wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    JoinedThread fonts{std::thread(ReadFontConfiguration)};
    QApplication application(qtArgc, qtArgv);
    tk::InitializeToolkit();
    // Qt looks for its image decoders the first time an image is read, and Fusion draws the
    // panel's frames from one: found meanwhile, while the panel is built.
    JoinedThread decoders{std::thread([] { QImageReader::supportedImageFormats(); })};
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    if (!app->InitInstance()) return 0;
    return QApplication::exec();
}
