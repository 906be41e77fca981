#include "panel/toolkit/toolkit.h"

#include <QAbstractButton>
#include <QAnyStringView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <climits>

#include "panel/number_text.h"
#include "panel/toolkit/qt_support.h"
#include "panel/toolkit/test_seams.h"

// ---------------------------------------------------------------------------------------------
// Icons

struct IconData {
    QIcon icon;
};

namespace {

std::map<int, std::unique_ptr<IconData>>& IconRegistry() {
    static std::map<int, std::unique_ptr<IconData>> registry;
    return registry;
}

CWinApp* g_app = nullptr;

// Gives a check box or light a group of its own. Without one, every change of its state makes
// Qt search all 625 siblings for an exclusive partner; with one, it looks at the group only.
void OwnGroup(QAbstractButton* button, QWidget* window) {
    auto* group = new QButtonGroup(window);
    group->setExclusive(false);
    group->addButton(button);
}

}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON: return 32;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Edit boxes

namespace tk {

EditControl::EditControl(QWidget* parent, unsigned style) : QLineEdit(parent), m_style(style) {
    setFrame((style & kStyleBorder) != 0);
    if (!(style & kStyleAutoHScroll)) {
        // Qt keeps two pixels free at each side of the text and counts the cursor and the
        // overhang of the last glyph as used. An edit that does not scroll gives its text the
        // full inner width instead, so that any two hexadecimal digits show whole in a grid
        // cell or a register box.
        if (style & kStyleBorder)
            setTextMargins(-1, 0, -2, 0);
        else
            setTextMargins(-2, 0, -4, 0);
    }
    setValidator(new EditValidator(this));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_lastText = text; });
}

void EditControl::SetTextQuietly(const QString& text) {
    m_programmatic = true;
    setText(text);
    m_programmatic = false;
}

int EditControl::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * kQtHorizontalMargin;
}

bool EditControl::Fits(const QString& text) const {
    const QFontMetrics metrics = fontMetrics();
    const int used = metrics.horizontalAdvance(text) + 1 + std::max(0, -metrics.minRightBearing());
    return used <= TextRoom();
}

QValidator::State EditValidator::validate(QString& input, int& /*pos*/) const {
    if (m_edit->IsProgrammatic()) return Acceptable;
    tavio::NormalizeTypedText(input);  // full-width digits and signs, before the test of fit
    const QString& before = m_edit->LastText();
    if (m_edit->Style() & kStyleUpperCase) {
        // Only what was typed or pasted becomes upper case; the text around it stays.
        qsizetype head = 0;
        while (head < input.size() && head < before.size() && input[head] == before[head])
            ++head;
        qsizetype tail = 0;
        while (tail < input.size() - head && tail < before.size() - head &&
               input[input.size() - 1 - tail] == before[before.size() - 1 - tail])
            ++tail;
        const qsizetype length = input.size() - head - tail;
        if (length > 0) input.replace(head, length, input.mid(head, length).toUpper());
    }
    // Without scrolling an edit takes only what fits; shortening is always allowed, so that a
    // text set by the program that does not fit can still be edited down.
    if (!(m_edit->Style() & kStyleAutoHScroll) && input.size() > before.size() &&
        !m_edit->Fits(input))
        return Invalid;
    return Acceptable;
}

// ---------------------------------------------------------------------------------------------
// The dialog window and its key hook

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
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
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

  public:
    QPaintEvent* m_inPaint = nullptr;

  private:
    CDialog* m_owner;
};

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
        MSG msg;
        msg.window = m_owner;
        const UINT vk = tk::VirtualKeyFromQt(key->key());
        msg.message =
            (key->modifiers() & Qt::AltModifier) || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
        msg.wParam = vk;
        msg.lParam = 1 | (key->isAutoRepeat() ? LPARAM{1} << 30 : 0);
        if (m_owner->PreTranslateMessage(&msg)) {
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
// CWnd

CWnd::~CWnd() = default;

void CWnd::SetMark(tk::Mark mark) {
    if (m_mark == mark) return;
    m_mark = mark;
    if (m_widget) m_widget->update();
}

void CWnd::SetWindowText(const CString& text) {
    if (!m_widget) return;
    switch (m_kind) {
        case tk::ControlKind::Edit: {
            // Rewriting the same text would leave the screen as it is; skipping it saves a
            // text layout, which matters when the refresh rewrites all 512 cells.
            auto* edit = static_cast<tk::EditControl*>(m_widget);
            const QUtf8StringView utf8(text.data(), static_cast<qsizetype>(text.size()));
            if (!QAnyStringView::equal(edit->text(), utf8)) edit->SetTextQuietly(tk::ToQt(text));
            edit->setModified(false);
            break;
        }
        case tk::ControlKind::Label: static_cast<QLabel*>(m_widget)->setText(tk::ToQt(text)); break;
        case tk::ControlKind::Frame:
            static_cast<QGroupBox*>(m_widget)->setTitle(tk::ToQt(text));
            break;
        case tk::ControlKind::CheckBox:
        case tk::ControlKind::Button:
        case tk::ControlKind::Light:
            static_cast<QAbstractButton*>(m_widget)->setText(tk::ToQt(text));
            break;
        case tk::ControlKind::Window: m_widget->setWindowTitle(tk::ToQt(text)); break;
    }
}

void CWnd::GetWindowText(CString& text) const {
    text = GetWindowText();
}

CString CWnd::GetWindowText() const {
    if (!m_widget) return {};
    switch (m_kind) {
        case tk::ControlKind::Edit: return tk::FromQt(static_cast<QLineEdit*>(m_widget)->text());
        case tk::ControlKind::Label: return tk::FromQt(static_cast<QLabel*>(m_widget)->text());
        case tk::ControlKind::Frame: return tk::FromQt(static_cast<QGroupBox*>(m_widget)->title());
        case tk::ControlKind::CheckBox:
        case tk::ControlKind::Button:
        case tk::ControlKind::Light:
            return tk::FromQt(static_cast<QAbstractButton*>(m_widget)->text());
        case tk::ControlKind::Window: return tk::FromQt(m_widget->windowTitle());
    }
    return {};
}

int CWnd::GetCheck() const {
    if (!m_widget) return 0;
    switch (m_kind) {
        case tk::ControlKind::CheckBox:
        case tk::ControlKind::Light:
            return static_cast<QAbstractButton*>(m_widget)->isChecked() ? 1 : 0;
        case tk::ControlKind::Frame:
        case tk::ControlKind::Label:
        case tk::ControlKind::Edit:
        case tk::ControlKind::Button:
        case tk::ControlKind::Window: return 0;
    }
    return 0;
}

namespace {
// Set on a check box when the user clicks it; cleared when the program writes its state.
constexpr char kUserModified[] = "tavioUserModified";
}  // namespace

bool CWnd::GetModify() const {
    if (!m_widget) return false;
    switch (m_kind) {
        case tk::ControlKind::Edit: return static_cast<QLineEdit*>(m_widget)->isModified();
        case tk::ControlKind::CheckBox: return m_widget->property(kUserModified).toBool();
        case tk::ControlKind::Frame:
        case tk::ControlKind::Label:
        case tk::ControlKind::Button:
        case tk::ControlKind::Light:
        case tk::ControlKind::Window: return false;
    }
    return false;
}

void CWnd::SetModify(bool modified) {
    if (!m_widget) return;
    switch (m_kind) {
        case tk::ControlKind::Edit: static_cast<QLineEdit*>(m_widget)->setModified(modified); break;
        case tk::ControlKind::CheckBox: m_widget->setProperty(kUserModified, modified); break;
        case tk::ControlKind::Frame:
        case tk::ControlKind::Label:
        case tk::ControlKind::Button:
        case tk::ControlKind::Light:
        case tk::ControlKind::Window: break;
    }
}

void CWnd::SetCheck(int state) {
    if (!m_widget) return;
    if (m_kind == tk::ControlKind::CheckBox) m_widget->setProperty(kUserModified, false);
    switch (m_kind) {
        case tk::ControlKind::CheckBox:
        case tk::ControlKind::Light:
            static_cast<QAbstractButton*>(m_widget)->setChecked(state != 0);
            break;
        case tk::ControlKind::Frame:
        case tk::ControlKind::Label:
        case tk::ControlKind::Edit:
        case tk::ControlKind::Button:
        case tk::ControlKind::Window: break;
    }
}

bool CWnd::EnableWindow(bool enable) {
    if (!m_widget) return false;
    const bool wasDisabled = !m_widget->isEnabled();
    m_widget->setEnabled(enable);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    return m_widget && m_widget->isEnabled();
}

bool CWnd::IsIconic() const {
    return m_widget && m_widget->isMinimized();
}

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    *rect = {};
    if (!m_widget) return;
    rect->right = m_widget->width();
    rect->bottom = m_widget->height();
}

void CWnd::SetFocus() {
    if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETICON:
            return reinterpret_cast<LRESULT>(
                SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG));
        case WM_ICONERASEBKGND:
            if (wParam) reinterpret_cast<CPaintDC*>(wParam)->EraseBackground();
            return 1;
        case BM_GETCHECK: return GetCheck();
        case BM_SETCHECK: SetCheck(static_cast<int>(wParam)); return 0;
        default: return 0;
    }
}

HICON CWnd::SetIcon(HICON icon, bool /*bigIcon*/) {
    // A Qt window has one icon in several sizes; the big and the small icon are both that one.
    if (!m_widget) return nullptr;
    m_widget->setWindowIcon(icon ? icon->icon : QIcon());
    return icon;
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT type) {
    if (auto* recorder = tk::testing::CurrentMessageBoxRecorder()) {
        recorder->Add({text, caption, type});
        return IDOK;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        default: break;
    }
    QMessageBox box(icon, tk::ToQt(caption), tk::ToQt(text), QMessageBox::Ok,
                    m_widget ? m_widget->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
}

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

// A window timer. Qt's timers lose a little at every tick (a 1 ms timer ticks about 930
// times a second here), so the timer counts the periods that have passed since it was set
// and hands out the ticks it fell behind by: at most two per timeout, so that a stall (a
// modal box opening, a slow tick) is not made up for in a rush that would starve the event
// loop.
struct WindowTimer {
    static constexpr long long kMaxBurst = 2;

    QTimer timer;
    QElapsedTimer clock;
    long long periodNs = 0;
    long long delivered = 0;  // ticks handed out since the timer was set
    unsigned generation = 0;  // changes whenever the timer is set or killed

    // Ticks to hand out for the timeout that just came.
    long long TicksDue() {
        if (periodNs == 0) return 1;
        const long long due = clock.nsecsElapsed() / periodNs;
        const long long n = std::clamp(due - delivered, 1LL, kMaxBurst);
        delivered = std::max(delivered + n, due - kMaxBurst);
        return n;
    }
};

struct CDialog::Impl {
    DialogWindow* window = nullptr;
    std::vector<std::unique_ptr<CWnd>> controls;  // layout order
    std::vector<CWnd*> byId;                      // index id - firstId
    int firstId = 0;
    tk::DialogUnits units;
    std::map<UINT_PTR, std::unique_ptr<WindowTimer>> timers;
};

CDialog::CDialog(const tk::DialogTemplate& layout, CWnd* parent)
    : m_layout(layout), m_parent(parent), d(std::make_unique<Impl>()) {
    m_kind = tk::ControlKind::Window;
    m_id = layout.id;
}

CDialog::~CDialog() {
    d->timers.clear();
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
    d->units = tk::DialogUnitsFor(d->window->font());
    d->window->setFixedSize(d->units.X(m_layout.cx), d->units.Y(m_layout.cy));
    BuildControls();
    // The hook is a child of the window: it leaves the application's filters with it.
    qApp->installEventFilter(new KeyHook(this, d->window));
    const bool focusFirst = OnInitDialog();
    if (focusFirst) {
        for (const auto& control : d->controls) {
            QWidget* w = control->GetWidget();
            if (w->focusPolicy() & Qt::TabFocus && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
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
    const tk::DialogUnits& u = d->units;
    QWidget* previousStop = nullptr;
    std::vector<QWidget*> frames;
    for (const tk::ControlDef& control : m_layout.controls) {
        QWidget* w = nullptr;
        const QString caption = tk::ToQt(control.caption);
        switch (control.kind) {
            case tk::ControlKind::Frame: {
                auto* box = new QGroupBox(caption, d->window);
                frames.push_back(box);
                w = box;
                break;
            }
            case tk::ControlKind::Label: {
                auto* label = new QLabel(caption, d->window);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                w = label;
                break;
            }
            case tk::ControlKind::Edit: {
                auto* edit = new tk::EditControl(d->window, control.style);
                if (!caption.isEmpty()) edit->SetTextQuietly(caption);
                w = edit;
                break;
            }
            case tk::ControlKind::CheckBox: {
                auto* box = new QCheckBox(caption, d->window);
                OwnGroup(box, d->window);
                QObject::connect(box, &QCheckBox::clicked, box,
                                 [box] { box->setProperty(kUserModified, true); });
                w = box;
                break;
            }
            case tk::ControlKind::Button: {
                auto* button = new QPushButton(caption, d->window);
                // Enter presses no button of a dialog of ours.
                button->setAutoDefault(false);
                button->setDefault(false);
                const int id = control.id;
                QObject::connect(button, &QPushButton::clicked, d->window,
                                 [this, id] { DispatchCommand(id); });
                w = button;
                break;
            }
            case tk::ControlKind::Light: {
                auto* light = new QRadioButton(caption, d->window);
                // Each light is switched on its own by the program.
                light->setAutoExclusive(false);
                OwnGroup(light, d->window);
                w = light;
                break;
            }
            case tk::ControlKind::Window: continue;  // not a control
        }
        w->setGeometry(u.X(control.x), u.Y(control.y), u.X(control.cx), u.Y(control.cy));
        if (control.kind == tk::ControlKind::Label) {
            // Static text lets clicks through to what lies beneath, and a one-line text wider
            // than its rectangle in this font (digits of the IPA faces are wide) grows to the
            // right instead of being cut.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            const int needed = w->fontMetrics().horizontalAdvance(caption) + 1;
            if (!caption.contains(QLatin1Char('\n')) && needed > w->width())
                w->resize(needed, w->height());
        }
        if (control.style & tk::kStyleDisabled) w->setEnabled(false);
        const bool interactive =
            control.kind != tk::ControlKind::Frame && control.kind != tk::ControlKind::Label;
        if (!interactive)
            w->setFocusPolicy(Qt::NoFocus);
        else
            w->setFocusPolicy(control.style & tk::kStyleTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        if (interactive && (control.style & tk::kStyleTabStop)) {
            if (previousStop) QWidget::setTabOrder(previousStop, w);
            previousStop = w;
        }
        auto wnd = std::make_unique<CWnd>(w, control.kind, control.id);
        if (control.id != tk::kNoId)
            d->byId[static_cast<std::size_t>(control.id - d->firstId)] = wnd.get();
        d->controls.push_back(std::move(wnd));
    }
    // A frame only outlines its controls: it lies beneath them so that they get the mouse.
    for (QWidget* frame : frames)
        frame->lower();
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
            const unsigned generation = timer->generation;
            for (long long n = timer->TicksDue(); n > 0; --n) {
                // A tick may kill or reset the timer; then the rest of the burst is void.
                if (timer->generation != generation || !timer->timer.isActive()) break;
                OnTimer(id);
            }
        });
    }
    const int interval = static_cast<int>(std::clamp<long long>(elapseMs, 0, INT_MAX));
    ++t->generation;
    t->periodNs = static_cast<long long>(interval) * 1000000;
    t->delivered = 0;
    t->timer.start(interval);
    t->clock.start();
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
    return it != d->timers.end() && it->second->timer.isActive() ? it->second->timer.interval()
                                                                 : -1;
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

void InitializeToolkit() {
    // One look everywhere, whatever desktop the program runs on.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}

QFont DialogFont(const DialogTemplate& layout) {
    QFont font;
    QStringList families;
    for (const std::string& family : layout.fontFamilies)
        families << ToQt(family);
    font.setFamilies(families);
    font.setPointSize(layout.pointSize);
    return font;
}

DialogUnits DialogUnitsFor(const QFont& font) {
    const QFontMetrics metrics(font);
    DialogUnits units;
    units.baseX = AverageCharWidth(metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")));
    units.baseY = metrics.height();
    return units;
}

}  // namespace tk

int AfxWinMain(int argc, char** argv) {
    // Qt sees the program's name only: the program reads no command line.
    static char fallbackName[] = "tavio-emulator";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    QApplication application(qtArgc, qtArgv);
    tk::InitializeToolkit();
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    if (!app->InitInstance()) return 0;
    return QApplication::exec();
}
