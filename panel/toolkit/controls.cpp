// CWnd and the control kinds: texts, check states, user edits and marks, and the one place
// where a row of a layout becomes a widget.
#include "controls.h"

#include <QButtonGroup>
#include <QIcon>
#include <QMessageBox>

#include "qt_support.h"
#include "test_seams.h"

// ---------------------------------------------------------------------------------------------
// CWnd: the dialog's own window; the control kinds override what applies to them

CWnd::~CWnd() = default;

// Acts only for a window. A control kind that does not override it ignores the call, and
// GetWindowText then answers with an empty string.
void CWnd::SetWindowText(const CString& text) {
    if (m_widget && m_kind == tk::ControlKind::Window) m_widget->setWindowTitle(tk::ToQt(text));
}

CString CWnd::GetWindowText() const {
    if (m_widget && m_kind == tk::ControlKind::Window) return tk::FromQt(m_widget->windowTitle());
    return {};
}

bool CWnd::IsIconic() const {
    return m_widget && m_widget->isMinimized();
}

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    *rect = {};
    if (!m_widget) return;
    // Right and bottom are the width and height themselves, one past the last pixel: a 200 by 100
    // widget gives 0, 0, 200, 100.
    rect->right = m_widget->width();
    rect->bottom = m_widget->height();
}

void CWnd::SetFocus() {
    // Goes through GetWidget and not m_widget, so that a cell still drawn by its sheet becomes an
    // edit box and can take the focus.
    if (QWidget* w = GetWidget()) w->setFocus(Qt::OtherFocusReason);
}

// Answers a single message, for which wParam must be the address of a CPaintDC or zero. The result
// is 1 for that message and 0 for others.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_ICONERASEBKGND) {
        if (wParam) reinterpret_cast<CPaintDC*>(wParam)->EraseBackground();
        return 1;
    }
    return 0;
}

HICON CWnd::SetIcon(HICON icon, bool /*bigIcon*/) {
    // A Qt window has one icon in several sizes; the big and the small icon are both that one.
    if (!m_widget) return nullptr;
    // A null handle clears the icon. The value returned is the icon just set, not the one it
    // replaces.
    m_widget->setWindowIcon(icon ? icon->icon : QIcon());
    return icon;
}

// With a recorder installed the message is only noted down and no dialog opens, so tests do not
// block. Otherwise the call waits until the user closes the box. The result is IDOK in both cases,
// as OK is the only button offered, whatever buttons `type` asks for.
int CWnd::MessageBox(const CString& text, const CString& caption, UINT type) {
    if (auto* recorder = tk::testing::CurrentMessageBoxRecorder()) {
        recorder->Add({text, caption, type});
        return IDOK;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The mask removes the button and other flags, so a type that combines them with an icon still
    // matches. Without a known icon the box shows none.
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        default: break;
    }
    QMessageBox box(icon, tk::ToQt(caption), tk::ToQt(text), QMessageBox::Ok,
                    m_widget ? m_widget->window() : nullptr);
    // Otherwise Qt guesses the format, and a text containing something like a tag could be shown
    // as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
}

namespace tk {

// ---------------------------------------------------------------------------------------------
// The kinds

void FrameWnd::SetWindowText(const CString& text) {
    m_w->setTitle(ToQt(text));
}

CString FrameWnd::GetWindowText() const {
    return FromQt(m_w->title());
}

void LabelWnd::SetWindowText(const CString& text) {
    m_w->setText(ToQt(text));
}

CString LabelWnd::GetWindowText() const {
    return FromQt(m_w->text());
}

// WriteText and not setText, so that an edit box made at once follows the same rules as a drawn
// CellWnd: an equal text is left alone and the modified flag is cleared.
void EditWnd::SetWindowText(const CString& text) {
    m_w->WriteText(text);
}

CString EditWnd::GetWindowText() const {
    return FromQt(m_w->text());
}

bool EditWnd::GetModify() const {
    return m_w->isModified();
}

void EditWnd::SetModify(bool modified) {
    m_w->setModified(modified);
}

void CheckBoxWnd::SetWindowText(const CString& text) {
    m_w->setText(ToQt(text));
}

CString CheckBoxWnd::GetWindowText() const {
    return FromQt(m_w->text());
}

// A check box has no modified flag in Qt, so CheckControl keeps one that its clicks set.
bool CheckBoxWnd::GetModify() const {
    return m_w->UserModified();
}

void CheckBoxWnd::SetModify(bool modified) {
    m_w->SetUserModified(modified);
}

int CheckBoxWnd::GetCheck() const {
    return m_w->isChecked() ? 1 : 0;
}

// The flag is cleared because the program sets the state here, and it stays clear: setChecked does
// not emit clicked, the signal that sets it. Any nonzero state checks the box, so a 2 reads back
// as 1.
void CheckBoxWnd::SetCheck(int state) {
    m_w->SetUserModified(false);
    m_w->setChecked(state != 0);
}

void ButtonWnd::SetWindowText(const CString& text) {
    m_w->setText(ToQt(text));
}

CString ButtonWnd::GetWindowText() const {
    return FromQt(m_w->text());
}

void LightWnd::SetWindowText(const CString& text) {
    m_w->setText(ToQt(text));
}

CString LightWnd::GetWindowText() const {
    return FromQt(m_w->text());
}

int LightWnd::GetCheck() const {
    return m_w->isChecked() ? 1 : 0;
}

// Works like the check box but without a modified flag, since the program alone switches a light.
void LightWnd::SetCheck(int state) {
    m_w->setChecked(state != 0);
}

// ---------------------------------------------------------------------------------------------
// Widgets

namespace {

// Gives a check box or light a group of its own. Without one, every change of its state makes
// Qt search all 625 siblings for an exclusive partner; with one, it looks at the group only.
void OwnGroup(QAbstractButton* button) {
    // The button is the group's parent, so the group is deleted along with it.
    auto* group = new QButtonGroup(button);
    // Groups are exclusive by default, and Qt refuses to uncheck the checked button of an
    // exclusive group; SetCheck(0) would then have no effect.
    group->setExclusive(false);
    group->addButton(button);
}

}  // namespace

CheckControl::CheckControl(const QString& caption, QWidget* parent) : Control(caption, parent) {
    OwnGroup(this);
    // clicked comes from the user's clicks and not from setChecked, which keeps changes by the
    // program out of the flag.
    connect(this, &QCheckBox::clicked, this, [this] { m_userModified = true; });
}

LightControl::LightControl(const QString& caption, QWidget* parent) : Control(caption, parent) {
    // Each light is switched on its own by the program.
    setAutoExclusive(false);
    OwnGroup(this);
}

std::unique_ptr<ControlWnd> MakeControl(const ControlDef& row, QWidget* window,
                                        std::function<void()> onClick, const QFont& fixedFont) {
    const QString caption = ToQt(row.caption);
    std::unique_ptr<ControlWnd> wnd;
    QWidget* w = nullptr;
    switch (row.kind) {
        case ControlKind::Frame: {
            auto* frame = new FrameControl(caption, window);
            wnd = std::make_unique<FrameWnd>(frame, row.id);
            w = frame;
            break;
        }
        case ControlKind::Label: {
            auto* label = new LabelControl(caption, window);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Static text lets clicks through to what lies beneath.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (row.style & kStyleLiveText) label->setProperty(kLiveTextProperty, true);
            wnd = std::make_unique<LabelWnd>(label, row.id);
            w = label;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new EditControl(window, row.style);
            if (!caption.isEmpty()) edit->SetTextQuietly(caption);
            QObject::connect(edit, &QLineEdit::textEdited, window, onClick);
            wnd = std::make_unique<EditWnd>(edit, row.id);
            w = edit;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new CheckControl(caption, window);
            QObject::connect(box, &QCheckBox::clicked, window, onClick);
            wnd = std::make_unique<CheckBoxWnd>(box, row.id);
            w = box;
            break;
        }
        case ControlKind::Button: {
            auto* button = new ButtonControl(caption, window);
            // Enter presses no button of a dialog of ours.
            button->setAutoDefault(false);
            button->setDefault(false);
            QObject::connect(button, &QPushButton::clicked, window, std::move(onClick));
            wnd = std::make_unique<ButtonWnd>(button, row.id);
            w = button;
            break;
        }
        case ControlKind::Light: {
            auto* light = new LightControl(caption, window);
            wnd = std::make_unique<LightWnd>(light, row.id);
            w = light;
            break;
        }
        case ControlKind::Window: return nullptr;  // not a control
    }
    if (row.style & kStyleFixedPitch) w->setFont(fixedFont);
    if (row.style & kStyleDisabled) w->setEnabled(false);
    if (!row.name.empty()) w->setAccessibleName(ToQt(row.name));
    if (!row.tip.empty()) w->setToolTip(ToQt(row.tip));
    const bool interactive = row.kind != ControlKind::Frame && row.kind != ControlKind::Label;
    if (!interactive)
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy(row.style & kStyleTabStop ? Qt::StrongFocus : Qt::ClickFocus);
    return wnd;
}

}  // namespace tk
