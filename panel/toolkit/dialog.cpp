// CDialog: the window built from a layout table, its key hook, zoom, timers and painting.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <tuple>

#include "cell_sheet.h"
#include "controls.h"
#include "qt_support.h"

// The Qt window of a CDialog: forwards painting and closing to it.
class DialogWindow : public QDialog {
  public:
    DialogWindow(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
        : QDialog(parent, flags), m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!m_owner) return QDialog::paintEvent(event);
        m_inPaint = event;
        m_owner->OnPaint();
        m_inPaint = nullptr;
    }
    void reject() override {
        if (m_owner)
            m_owner->OnCancel();
        else
            QDialog::reject();
    }
    void accept() override {
        if (m_owner)
            m_owner->OnOK();
        else
            QDialog::accept();
    }

    // Tab order is layout order, through cells that have no widget yet as well.
    bool focusNextPrevChild(bool next) override {
        return m_owner ? m_owner->MoveFocus(next) : QDialog::focusNextPrevChild(next);
    }

    void changeEvent(QEvent* event) override {
        // A new palette (a light or dark desktop theme) changes the frames' interior colour.
        if (event->type() == QEvent::PaletteChange && m_owner) m_owner->FillControls();
        // A window that is no longer (or again) active: the frames' interiors in the palette's
        // colours of that state, where they differ.
        if (event->type() == QEvent::ActivationChange && m_owner &&
            !palette().isEqual(QPalette::Active, QPalette::Inactive))
            m_owner->FillControls();
        QDialog::changeEvent(event);
    }

  public:
    QPaintEvent* m_inPaint = nullptr;

  private:
    CDialog* m_owner;
};

namespace {

// The modifiers of the key press that the key hook is handling, for GetKeyState.
Qt::KeyboardModifiers g_keyModifiers;

// Ctrl+Plus (Ctrl+= and the keypad's + too), Ctrl+Minus and Ctrl+0: the zoom keys. True when
// `key` is one of them and was handled.
bool HandleZoomKey(CDialog& dialog, const QKeyEvent& key) {
    if (!(key.modifiers() & Qt::ControlModifier) ||
        (key.modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    switch (key.key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal: dialog.ZoomIn(); return true;
        case Qt::Key_Minus: dialog.ZoomOut(); return true;
        case Qt::Key_0: dialog.SetZoom(100); return true;
        default: return false;
    }
}

}  // namespace

SHORT GetKeyState(int vk) {
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    switch (vk) {
        case VK_SHIFT: modifier = Qt::ShiftModifier; break;
        case VK_CONTROL: modifier = Qt::ControlModifier; break;
        case VK_MENU: modifier = Qt::AltModifier; break;
        default: return 0;
    }
    return g_keyModifiers.testFlag(modifier) ? static_cast<SHORT>(0x8000) : SHORT{0};
}

// Sees every key press meant for a widget of the dialog before the widget does.
class KeyHook : public QObject {
  public:
    KeyHook(CDialog* owner, QWidget* window) : QObject(window), m_owner(owner), m_window(window) {}

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyRelease) {
            m_last = nullptr;
            return false;
        }
        if (type != QEvent::KeyPress || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        if (widget->window() != m_window) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // A key that the control left alone travels on to its parents: it was seen already.
        if (key == m_last && m_lastReceiver && widget->isAncestorOf(m_lastReceiver)) {
            m_lastReceiver = widget;
            return false;
        }
        if (HandleZoomKey(*m_owner, *key)) {
            m_last = nullptr;
            return true;
        }
        MSG msg;
        g_keyModifiers = key->modifiers();
        msg.window = m_owner;
        const UINT vk = tk::VirtualKeyFromQt(key->key());
        msg.message =
            (key->modifiers() & Qt::AltModifier) || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
        msg.wParam = vk;
        msg.lParam = 1 | (key->isAutoRepeat() ? LPARAM{1} << 30 : 0);
        const bool used = m_owner->PreTranslateMessage(&msg);
        g_keyModifiers = {};
        if (used) {
            m_last = nullptr;
            return true;
        }
        m_last = key;
        m_lastReceiver = widget;
        return false;
    }

  private:
    CDialog* m_owner;
    QWidget* m_window;
    const QKeyEvent* m_last = nullptr;
    QPointer<QWidget> m_lastReceiver;
};

// ---------------------------------------------------------------------------------------------
// CPaintDC

struct CPaintDC::Impl {
    DialogWindow* window = nullptr;
    std::unique_ptr<QPainter> painter;
};

CPaintDC::CPaintDC(CWnd* window) : d(std::make_unique<Impl>()) {
    if (!window) return;
    auto* w = dynamic_cast<DialogWindow*>(window->GetWidget());
    // A painter on a widget can only begin inside its paint event.
    if (!w || !w->m_inPaint) return;
    d->window = w;
    d->painter = std::make_unique<QPainter>(w);
}

CPaintDC::~CPaintDC() = default;

bool CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (!d->painter || !icon) return false;
    icon->icon.paint(d->painter.get(),
                     QRect(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    return true;
}

void CPaintDC::EraseBackground() {
    if (!d->painter) return;
    d->painter->fillRect(d->window->rect(), d->window->palette().window());
}

// ---------------------------------------------------------------------------------------------
// CDialog

// A window timer. It counts the periods that have passed since it was set and hands out the
// ticks that are due, in bursts: a period shorter than a display frame is served once per frame
// (a Qt timer at the frame's length), a longer one at its own period, and a burst never holds
// more than two frames' worth (one tick at least), so that a stall (a modal box opening, a slow
// tick) is not made up for in a rush that would starve the event loop. A period of 0 or less
// ticks at every turn of the event loop, as many ticks as fit in kTurnNs.
struct WindowTimer {
    static constexpr long long kTurnNs = 4'000'000;
    static constexpr long long kMaxTurnTicks = 1LL << 30;

    QTimer timer;
    QElapsedTimer clock;
    int interval = 0;  // the period asked for, in ms (0 for 0 or less)
    long long periodNs = 0;
    long long maxBurst = 1;   // ticks per burst at most, with a period
    long long delivered = 0;  // ticks handed out since the timer was set
    long long turnTicks = 1;  // without a period: the ticks of the next burst
    unsigned generation = 0;  // changes whenever the timer is set or killed

    // Ticks to hand out for the timeout that just came.
    long long TicksDue() {
        if (periodNs == 0) return turnTicks;
        const long long due = clock.nsecsElapsed() / periodNs;
        const long long n = std::clamp(due - delivered, 1LL, maxBurst);
        delivered = std::max(delivered + n, due - maxBurst);
        return n;
    }
    // Without a period: a burst that delivered `ticks` in `ns` sets the size of the next one.
    void Took(long long ticks, long long ns) {
        if (periodNs != 0) return;
        if (ns < kTurnNs / 2 && ticks == turnTicks)
            turnTicks = std::min(turnTicks * 2, kMaxTurnTicks);
        else if (ns > kTurnNs)
            turnTicks = std::max(1LL, static_cast<long long>(static_cast<double>(ticks) * kTurnNs /
                                                             static_cast<double>(ns)));
    }
};

// The burst being delivered: what MoreTicksPending answers from.
struct TimerBurst {
    const WindowTimer* timer = nullptr;
    unsigned generation = 0;
    long long remaining = 0;  // ticks after the one being handled
};

namespace {

// The length of a display frame on the screen of `window`, in nanoseconds.
long long FrameNs(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0;
    return static_cast<long long>(1e9 / (rate >= 1 && rate <= 1000 ? rate : 60.0));
}

}  // namespace

struct CDialog::Impl {
    DialogWindow* window = nullptr;
    std::vector<std::unique_ptr<tk::ControlWnd>> controls;  // layout order
    std::vector<const tk::ControlDef*> rows;                // the row of each control
    std::vector<CWnd*> byId;                                // index id - firstId
    std::vector<tk::CellSheet*> sheets;                     // children of the window
    int firstId = 0;
    tk::DialogUnits units;
    int zoom = 100;
    // Where the window was at 100 % before a zoom moved it, and where the zoom left it: Ctrl+0
    // puts back a window that the user has not moved since.
    std::optional<QPoint> ownPlace;
    QPoint zoomPlace;
    bool limited = false;  // the fixed-pitch cells' length limits are set
    QFont fixedFont;       // at 100 %
    std::map<UINT_PTR, std::unique_ptr<WindowTimer>> timers;
    TimerBurst burst;
};

namespace {

void ZoomProgram(int percent) {
    // Every window without a font of its own (the views, Qt's file choosers and message
    // boxes) takes the application's font: the system's, scaled.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(font.pointSizeF() * percent / 100.0);
    QApplication::setFont(font);
}

QFont Zoomed(QFont font, int pointSize, int percent) {
    font.setPointSizeF(pointSize * percent / 100.0);
    return font;
}

bool Contains(const tk::ControlDef& outer, const tk::ControlDef& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

// A control the program writes while the dialog runs (edit boxes, check boxes, lights, labels
// with an id): opaque, so that nothing beneath it repaints when it changes.
bool IsOpaque(const tk::ControlDef& row) {
    switch (row.kind) {
        case tk::ControlKind::Edit:
        case tk::ControlKind::CheckBox:
        case tk::ControlKind::Light: return true;
        case tk::ControlKind::Label: return row.id != tk::kNoId;
        case tk::ControlKind::Frame:
        case tk::ControlKind::Button:
        case tk::ControlKind::Window: return false;
    }
    return false;
}

// The colour inside `frame` as it is drawn over `outside`: the frame alone (none of the
// dialog's controls are its children) rendered at its centre.
QColor InteriorColour(QWidget* frame, const QColor& outside) {
    QImage image(frame->size(), QImage::Format_RGB32);
    image.fill(outside);
    const QPoint centre(image.width() / 2, image.height() / 2);
    frame->render(&image, QPoint(), QRegion(QRect(centre, QSize(1, 1))), QWidget::RenderFlags());
    return image.pixelColor(centre);
}

}  // namespace

CDialog::CDialog(const tk::DialogTemplate& layout, CWnd* parent)
    : m_layout(layout), m_parent(parent), d(std::make_unique<Impl>()) {
    m_kind = tk::ControlKind::Window;
    m_id = layout.id;
}

CDialog::~CDialog() {
    d->timers.clear();
    if (d->zoom != 100) ZoomProgram(100);  // the program's other windows go back with it
    if (d->window) {
        d->window->Detach();
        delete d->window;  // its controls and the key hook with it
    }
    m_widget = nullptr;
}

bool CDialog::Create() {
    if (d->window) return true;
    QWidget* parentWidget = m_parent ? m_parent->GetWidget() : nullptr;
    const Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                  Qt::MSWindowsFixedSizeDialogHint;
    d->window = new DialogWindow(this, parentWidget, flags);
    m_widget = d->window;
    d->window->setWindowTitle(tk::ToQt(m_layout.caption));
    d->window->setFont(tk::DialogFont(m_layout));
    d->fixedFont = tk::FixedFont(m_layout);
    BuildControls();
    PlaceControls();
    FillControls();
    // The hook is a child of the window: it leaves the application's filters with it.
    qApp->installEventFilter(new KeyHook(this, d->window));
    const bool focusFirst = OnInitDialog();
    if (focusFirst) {
        for (std::size_t i = 0; i < d->controls.size(); ++i) {
            if (!IsTabStop(i)) continue;
            d->controls[i]->GetWidget()->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    return true;
}

void CDialog::BuildControls() {
    int firstId = INT_MAX, lastId = INT_MIN;
    for (const tk::ControlDef& control : m_layout.controls) {
        if (control.id == tk::kNoId) continue;
        firstId = std::min(firstId, control.id);
        lastId = std::max(lastId, control.id);
    }
    if (firstId <= lastId) {
        d->firstId = firstId;
        d->byId.assign(static_cast<std::size_t>(lastId - firstId + 1), nullptr);
    }
    std::vector<QWidget*> frames;
    std::vector<const tk::ControlDef*> frameRows;  // all of the layout's, wherever they come
    for (const tk::ControlDef& row : m_layout.controls)
        if (row.kind == tk::ControlKind::Frame) frameRows.push_back(&row);
    std::map<const tk::ControlDef*, tk::CellSheet*> sheetOfFrame;  // nullptr: the window's
    // The smallest frame around a row.
    const auto frameOf = [&](const tk::ControlDef& row) {
        const tk::ControlDef* frame = nullptr;
        for (const tk::ControlDef* f : frameRows)
            if (Contains(*f, row) && (!frame || f->cx * f->cy < frame->cx * frame->cy)) frame = f;
        return frame;
    };
    constexpr unsigned kHeading = tk::kStyleColumnHeading | tk::kStyleRowHeading;
    for (const tk::ControlDef& row : m_layout.controls) {
        const int id = row.id;
        std::unique_ptr<tk::ControlWnd> wnd;
        if (row.kind == tk::ControlKind::Edit && (row.style & tk::kStyleDrawnUntilUsed)) {
            // One sheet for the drawn boxes of each frame.
            tk::CellSheet*& sheet = sheetOfFrame[frameOf(row)];
            if (!sheet) {
                sheet = new tk::CellSheet(d->window);
                sheet->OnEdited([this](int edited) { DispatchCommand(edited); });
                sheet->setProperty(tk::kLayoutOrderProperty, static_cast<int>(d->rows.size()));
                d->sheets.push_back(sheet);
            }
            auto cell = std::make_unique<tk::CellWnd>(row, sheet);
            sheet->Add(cell.get());
            wnd = std::move(cell);
        } else {
            wnd = tk::MakeControl(
                row, d->window, [this, id] { DispatchCommand(id); }, d->fixedFont);
            if (!wnd) continue;
            wnd->GetWidget()->setProperty(tk::kLayoutOrderProperty,
                                          static_cast<int>(d->rows.size()));
            if (row.kind == tk::ControlKind::Frame) frames.push_back(wnd->GetWidget());
            // A heading belongs to the drawn boxes of its frame.
            if (row.kind == tk::ControlKind::Label && (row.style & kHeading)) {
                const auto sheet = sheetOfFrame.find(frameOf(row));
                if (sheet != sheetOfFrame.end())
                    sheet->second->AddHeading(static_cast<QLabel*>(wnd->GetWidget()),
                                              (row.style & tk::kStyleColumnHeading) != 0);
            }
        }
        if (id != tk::kNoId) d->byId[static_cast<std::size_t>(id - d->firstId)] = wnd.get();
        d->controls.push_back(std::move(wnd));
        d->rows.push_back(&row);
    }
    // A label names the control it belongs to, for screen readers and for its shortcut.
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
        if (d->rows[i]->buddy == tk::kNoId) continue;
        auto* label = static_cast<QLabel*>(d->controls[i]->GetWidget());
        CWnd* buddy = GetDlgItem(d->rows[i]->buddy);
        if (auto* drawn = dynamic_cast<tk::CellWnd*>(buddy))
            drawn->AddLabel(label);  // the sheet's editor is its buddy while on the cell
        else if (buddy)
            label->setBuddy(buddy->GetWidget());
    }
    // A frame only outlines its controls: it lies beneath them so that they get the mouse. The
    // cells' sheets lie above the frames and beneath everything else.
    for (tk::CellSheet* sheet : d->sheets)
        sheet->lower();
    for (QWidget* frame : frames)
        frame->lower();
}

void CDialog::PlaceControls() {
    const QFont font = Zoomed(tk::DialogFont(m_layout), m_layout.pointSize, d->zoom);
    const QFont fixed = Zoomed(d->fixedFont, m_layout.pointSize, d->zoom);
    d->window->setFont(font);
    d->units = tk::DialogUnitsFor(font);
    const tk::DialogUnits& u = d->units;
    const qreal scale = d->zoom / 100.0;
    using LimitKey = std::tuple<int, int, unsigned>;
    std::map<LimitKey, qsizetype> limits;
    std::map<std::pair<QString, bool>, int> widths;  // caption and fixed pitch: pixels
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
        const tk::ControlDef& row = *d->rows[i];
        tk::ControlWnd& control = *d->controls[i];
        const QRect rect(u.X(row.x), u.Y(row.y), u.X(row.cx), u.Y(row.cy));
        const QFont& face = (row.style & tk::kStyleFixedPitch) ? fixed : font;
        // A fixed-pitch box that does not scroll takes as many characters as the layout's face
        // fits at its size, found once at 100 % (the limit depends only on the box's size and
        // style: the 512 cells share one). `measure` finds it for the first box of a kind.
        const bool limited = row.kind == tk::ControlKind::Edit &&
                             (row.style & tk::kStyleFixedPitch) &&
                             !(row.style & tk::kStyleAutoHScroll) && !d->limited;
        const auto limitOf = [&](const auto& measure) {
            const LimitKey key{rect.width(), rect.height(), row.style};
            auto found = limits.find(key);
            if (found == limits.end()) found = limits.emplace(key, measure()).first;
            return found->second;
        };
        if (auto* cell = dynamic_cast<tk::CellWnd*>(&control)) {
            const qsizetype limit = limited ? limitOf([&] {
                return cell->Sheet()->LimitFor(row.style, rect.size(), fixed, font);
            })
                                            : cell->Limit();
            cell->Place(rect, face, limit);
            control.SetScale(scale);
            continue;
        }
        QWidget* w = control.GetWidget();
        if (row.style & tk::kStyleFixedPitch) w->setFont(fixed);
        w->setGeometry(rect);
        if (limited) {
            auto* edit = static_cast<tk::EditControl*>(w);
            edit->SetLengthLimit(limitOf([&] { return edit->LimitToLayoutFont(font); }));
        }
        if (row.kind == tk::ControlKind::Label && row.id == tk::kNoId) {
            // A one-line caption wider than its rectangle in this font (digits of the IPA
            // faces are wide) grows to the right instead of being cut. A label the program
            // writes keeps its rectangle. The headings repeat their texts: each is measured
            // once.
            const QString text = static_cast<QLabel*>(w)->text();
            const auto key = std::pair(text, (row.style & tk::kStyleFixedPitch) != 0);
            auto measured = widths.find(key);
            if (measured == widths.end())
                measured = widths.emplace(key, w->fontMetrics().horizontalAdvance(text) + 1).first;
            const int needed = measured->second;
            if (!text.contains(QLatin1Char('\n')) && needed > w->width())
                w->resize(needed, w->height());
        }
        control.SetScale(scale);
    }
    d->limited = true;
    for (tk::CellSheet* sheet : d->sheets)
        sheet->Fit();
    d->window->setFixedSize(u.X(m_layout.cx), u.Y(m_layout.cy));
}

void CDialog::FillControls() {
    if (!d->window) return;
    // Frames from the largest down, so that a frame inside another is drawn over that one's
    // interior; every opaque control takes the colour of the smallest frame around it.
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < d->rows.size(); ++i)
        if (d->rows[i]->kind == tk::ControlKind::Frame) frames.push_back(i);
    const auto area = [this](std::size_t i) { return d->rows[i]->cx * d->rows[i]->cy; };
    std::sort(frames.begin(), frames.end(),
              [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
    const QColor window = d->window->palette().color(QPalette::Window);
    std::vector<QColor> interior(d->rows.size());
    const auto surrounding = [&](const tk::ControlDef& row) {
        QColor colour = window;  // the smallest frame around it, else the window
        for (std::size_t f : frames)
            if (d->rows[f] != &row && Contains(*d->rows[f], row)) colour = interior[f];
        return colour;
    };
    // Frames of one palette over one colour are filled alike: each pair is rendered once.
    std::map<std::pair<QRgb, qint64>, QColor> rendered;
    for (std::size_t f : frames) {
        QWidget* frame = d->controls[f]->GetWidget();
        const QColor outside = surrounding(*d->rows[f]);
        const std::pair key(outside.rgba(), frame->palette().cacheKey());
        auto found = rendered.find(key);
        if (found == rendered.end())
            found = rendered.emplace(key, InteriorColour(frame, outside)).first;
        interior[f] = found->second;
    }
    for (std::size_t i = 0; i < d->rows.size(); ++i)
        d->controls[i]->SetFill(IsOpaque(*d->rows[i]) ? surrounding(*d->rows[i]) : QColor());
}

int CDialog::ZoomPercent() const {
    return d->zoom;
}

bool CDialog::FitsScreen(int percent) const {
    if (!d->window) return false;
    // The window at that zoom, title bar and border included, must fit the screen.
    const tk::DialogUnits u =
        tk::DialogUnitsFor(Zoomed(tk::DialogFont(m_layout), m_layout.pointSize, percent));
    const QSize decoration = d->window->frameGeometry().size() - d->window->size();
    const QScreen* screen = d->window->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    return u.X(m_layout.cx) + decoration.width() <= room.width() &&
           u.Y(m_layout.cy) + decoration.height() <= room.height();
}

bool CDialog::SetZoom(int percent) {
    if (percent < kZoomSteps[0] || percent > std::end(kZoomSteps)[-1]) return false;
    if (percent == d->zoom) return true;
    if (!d->window) return false;  // the window starts at 100 %
    if (percent > 100 && !FitsScreen(percent)) return false;
    const bool unmoved = d->ownPlace && d->window->pos() == d->zoomPlace;
    if (!unmoved) d->ownPlace.reset();
    if (d->zoom == 100) d->ownPlace = d->window->pos();
    d->zoom = percent;
    PlaceControls();
    ZoomProgram(percent);
    if (percent == 100 && d->ownPlace) {
        d->window->move(*d->ownPlace);
        d->ownPlace.reset();
        OnZoomed();
        return true;
    }
    // Keep the grown window on its screen.
    if (const QScreen* screen = d->window->screen(); screen && d->window->isVisible()) {
        const QRect room = screen->availableGeometry();
        QRect frame = d->window->frameGeometry();
        frame.moveRight(std::min(frame.right(), room.right()));
        frame.moveBottom(std::min(frame.bottom(), room.bottom()));
        frame.moveLeft(std::max(frame.left(), room.left()));
        frame.moveTop(std::max(frame.top(), room.top()));
        d->window->move(frame.topLeft());
    }
    d->zoomPlace = d->window->pos();
    OnZoomed();
    return true;
}

bool CDialog::ZoomIn() {
    const auto* next = std::upper_bound(std::begin(kZoomSteps), std::end(kZoomSteps), d->zoom);
    if (next == std::end(kZoomSteps)) return false;
    if (SetZoom(*next)) return true;
    // The last step is the largest zoom at which the whole window still fits the screen.
    for (int percent = *next - 1; percent > d->zoom; --percent)
        if (FitsScreen(percent)) return SetZoom(percent);
    return false;
}

bool CDialog::ZoomOut() {
    const auto* at = std::lower_bound(std::begin(kZoomSteps), std::end(kZoomSteps), d->zoom);
    return at != std::begin(kZoomSteps) && SetZoom(*(at - 1));
}

int CDialog::DoModal() {
    Create();
    const int result = d->window->exec();
    // The window is gone once a modal dialog ends; so are its timers.
    for (auto& [id, timer] : d->timers) {
        ++timer->generation;
        timer->timer.stop();
    }
    return result;
}

void CDialog::ShowWindow(int command) {
    if (!d->window) return;
    if (command == SW_HIDE)
        d->window->hide();
    else
        d->window->show();
}

void CDialog::EndDialog(int result) {
    if (d->window) d->window->done(result);
}

CWnd* CDialog::GetDlgItem(int id) const {
    const long long index = static_cast<long long>(id) - d->firstId;
    if (index < 0 || index >= static_cast<long long>(d->byId.size())) return nullptr;
    return d->byId[static_cast<std::size_t>(index)];
}

CWnd* CDialog::GetFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !d->window) return nullptr;
    for (const auto& control : d->controls) {
        const QWidget* w = control->WidgetIfMade();
        if (w && (w == focus || w->isAncestorOf(focus))) return control.get();
    }
    return nullptr;
}

bool CDialog::IsTabStop(std::size_t index) const {
    const tk::ControlDef& row = *d->rows[index];
    if (!(row.style & tk::kStyleTabStop) || (row.style & tk::kStyleDisabled) ||
        row.kind == tk::ControlKind::Frame || row.kind == tk::ControlKind::Label)
        return false;
    const tk::ControlWnd& control = *d->controls[index];
    if (const QWidget* w = control.WidgetIfMade())
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(d->window);
    const auto* cell = dynamic_cast<const tk::CellWnd*>(&control);
    return cell && cell->Sheet()->isVisibleTo(d->window);
}

bool CDialog::MoveFocus(bool next) {
    const long long n = static_cast<long long>(d->controls.size());
    if (n == 0) return false;
    long long at = next ? -1 : n;
    if (const CWnd* focus = GetFocus())
        for (long long i = 0; i < n; ++i)
            if (d->controls[static_cast<std::size_t>(i)].get() == focus) at = i;
    for (long long step = 1; step <= n; ++step) {
        const long long i = ((at + (next ? step : -step)) % n + n) % n;
        if (!IsTabStop(static_cast<std::size_t>(i))) continue;
        d->controls[static_cast<std::size_t>(i)]->GetWidget()->setFocus(
            next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

CWnd* CDialog::GetControlAt(std::size_t position) const {
    if (position >= m_layout.controls.size() || d->rows.empty()) return nullptr;
    const tk::ControlDef* row = &m_layout.controls[position];
    for (std::size_t i = std::min(position, d->rows.size() - 1) + 1; i-- > 0;)
        if (d->rows[i] == row) return d->controls[i].get();
    return nullptr;
}

void CDialog::SetDlgItemText(int id, const CString& text) {
    if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

CString CDialog::GetDlgItemText(int id) const {
    const CWnd* w = GetDlgItem(id);
    return w ? w->GetWindowText() : CString();
}

UINT CDialog::IsDlgButtonChecked(int id) const {
    const CWnd* w = GetDlgItem(id);
    return w && w->GetCheck() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::CheckDlgButton(int id, UINT state) {
    if (CWnd* w = GetDlgItem(id)) w->SetCheck(state != 0);
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, long long elapseMs) {
    auto& t = d->timers[id];
    if (!t) {
        t = std::make_unique<WindowTimer>();
        t->timer.setTimerType(Qt::PreciseTimer);
        WindowTimer* timer = t.get();
        QObject::connect(&timer->timer, &QTimer::timeout, [this, id, timer] {
            QElapsedTimer took;
            took.start();
            const long long ticks = timer->TicksDue();
            const TimerBurst outer = d->burst;  // a modal box in a tick delivers bursts inside it
            d->burst = {timer, timer->generation, ticks};
            const auto live = [&] {
                return timer->generation == d->burst.generation && timer->timer.isActive();
            };
            // Without a period the ticks run ahead are offered in sixteenths, and a burst that
            // has taken its few milliseconds ends with its next tick: a tick that became
            // dearer (the breakpoint turned on) does not hold up the event loop.
            const bool fullSpeed = timer->periodNs == 0;
            const long long chunk = fullSpeed ? std::max(1LL, ticks / 16) : ticks;
            long long delivered = 0;
            // A tick may kill or reset the timer; then the rest of the burst is void.
            while (d->burst.remaining > 0 && live()) {
                if (fullSpeed && d->burst.remaining > 1 &&
                    took.nsecsElapsed() > WindowTimer::kTurnNs)
                    d->burst.remaining = 1;
                if (d->burst.remaining > 1) {
                    const long long offer = std::min(d->burst.remaining - 1, chunk);
                    const long long ran = std::clamp(OnTimerAhead(id, offer), 0LL, offer);
                    d->burst.remaining -= ran;
                    delivered += ran;
                    if (!live()) break;
                    if (ran == offer && d->burst.remaining > 1) continue;
                }
                --d->burst.remaining;
                ++delivered;
                OnTimer(id);
            }
            const bool ended = live();
            d->burst = outer;
            if (ended) timer->Took(delivered, took.nsecsElapsed());
        });
    }
    const int interval = static_cast<int>(std::clamp<long long>(elapseMs, 0, INT_MAX));
    ++t->generation;
    t->interval = interval;
    t->periodNs = static_cast<long long>(interval) * 1000000;
    t->delivered = 0;
    t->turnTicks = 1;
    int qtInterval = interval;
    if (interval > 0) {
        const long long frameNs = FrameNs(d->window);
        t->maxBurst = std::max(1LL, 2 * frameNs / t->periodNs);
        if (t->periodNs < frameNs) qtInterval = static_cast<int>((frameNs + 500000) / 1000000);
    }
    t->clock.start();
    t->timer.start(qtInterval);
    return id;
}

bool CDialog::KillTimer(UINT_PTR id) {
    const auto it = d->timers.find(id);
    if (it == d->timers.end() || !it->second->timer.isActive()) return false;
    ++it->second->generation;
    it->second->timer.stop();
    return true;
}

bool CDialog::IsTimerSet(UINT_PTR id) const {
    const auto it = d->timers.find(id);
    return it != d->timers.end() && it->second->timer.isActive();
}

int CDialog::TimerInterval(UINT_PTR id) const {
    const auto it = d->timers.find(id);
    return it != d->timers.end() && it->second->timer.isActive() ? it->second->interval : -1;
}

bool CDialog::MoreTicksPending() const {
    const TimerBurst& b = d->burst;
    return b.timer && b.remaining > 0 && b.timer->generation == b.generation &&
           b.timer->timer.isActive();
}

bool CDialog::PreTranslateMessage(MSG* /*msg*/) {
    return false;
}

const tk::DialogUnits& CDialog::Units() const {
    return d->units;
}

bool CDialog::OnInitDialog() {
    return true;
}

void CDialog::OnTimer(UINT_PTR /*id*/) {}

long long CDialog::OnTimerAhead(UINT_PTR /*id*/, long long /*ahead*/) {
    return 0;
}

void CDialog::OnPaint() {
    // Default painting: the window's background is filled by Qt already.
}

HICON CDialog::OnQueryDragIcon() {
    return nullptr;
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

const CommandEntry* CDialog::GetMessageMap() const {
    static const CommandEntry kNone[] = {{tk::kNoId, nullptr}};
    return kNone;
}

void CDialog::DispatchCommand(int id) {
    for (const CommandEntry* entry = GetMessageMap(); entry->handler; ++entry) {
        if (entry->id == id) {
            (this->*(entry->handler))();
            return;
        }
    }
}
