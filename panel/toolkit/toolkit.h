// Our small window layer over Qt 6 Widgets: an application object with InitInstance, windows
// addressed by control id, dialogs built from a layout table, window timers, message boxes and
// file choosers, under the names the panel is written against. No Qt type appears in this
// header; tests reach the widgets through CWnd::GetWidget().
//
// Everything here runs on the one user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layout.h"

class QWidget;

// The string type of the services: UTF-8 text (the same type as the core's).
using CString = std::string;

namespace tk {
// A highlight that the toolkit draws on a control, over its ordinary look: what the last step
// changed, read or wrote, the current instruction, a breakpoint (the clock stops before its
// instruction), the address where the clock stops (the panel's own breakpoint). Never colour
// alone.
enum class Mark : std::uint8_t { None, Changed, Read, Written, Current, Breakpoint, StopAddress };

// How the edit boxes take a typed or pasted character: by the program's own rule (the panel
// reads the full-width digits and signs of a Japanese input method as ASCII), applied before
// the test of what fits. Without a rule every character stays as typed.
using TypedCharRule = char16_t (*)(char16_t);
void SetTypedCharRule(TypedCharRule rule);
TypedCharRule CurrentTypedCharRule();
}  // namespace tk

using UINT = unsigned int;
using SHORT = short;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Results of DoModal and MessageBox.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// MessageBox types: one OK button, with an icon.
inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;  // exclamation mark, 48
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x40;  // 64
inline constexpr UINT MB_ICONMASK = 0xF0;

// Messages that PreTranslateMessage and SendMessage know.
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;  // a key held together with Alt
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Virtual key codes.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;  // main Enter and keypad Enter
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;  // Page Up
inline constexpr UINT VK_NEXT = 0x22;   // Page Down
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F3 = 0x72;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F5 = 0x74;
inline constexpr UINT VK_F6 = 0x75;
inline constexpr UINT VK_F7 = 0x76;
inline constexpr UINT VK_F8 = 0x77;
inline constexpr UINT VK_F9 = 0x78;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_UNKNOWN = 0xFF;  // a key without a code of its own here
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;  // Alt
// Whether a modifier was down with the key being handled: negative (the high bit) when it was.
SHORT GetKeyState(int vk);

// System metrics.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);  // icon sizes: 32; anything else 0

// Options of CFileDialog.
inline constexpr UINT OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr UINT OFN_HIDEREADONLY = 0x0004;
inline constexpr UINT OFN_FILEMUSTEXIST = 0x1000;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// A loaded icon; owned by the toolkit for the lifetime of the program.
struct IconData;
using HICON = const IconData*;

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CWnd;

// A key-down as PreTranslateMessage sees it. lParam bit 30 is set for an automatic repeat.
struct MSG {
    CWnd* window = nullptr;  // the dialog whose control has the focus
    UINT message = 0;        // WM_KEYDOWN, or WM_SYSKEYDOWN when Alt is held
    WPARAM wParam = 0;       // virtual key code
    LPARAM lParam = 0;
};

// A window: the dialog itself or one of its controls. Each control kind is a class of its own
// (panel/toolkit/controls.h) that answers the calls meaningful for it; for the others CWnd's
// harmless defaults stand.
class CWnd {
  public:
    CWnd() = default;
    CWnd(QWidget* widget, tk::ControlKind kind, int id)
        : m_widget(widget), m_kind(kind), m_id(id) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    // Caption, title or edit text (UTF-8). Setting a text raises nothing that the dialog
    // handles. An edit box whose text already equals the new one is left as it is.
    virtual void SetWindowText(const CString& text);
    virtual CString GetWindowText() const;

    // True when the user changed an edit box's text (typing, paste, an input method, deleting)
    // or clicked a check box since the program last wrote it with SetWindowText or SetCheck,
    // or cleared the state with SetModify(false). Always false for other kinds.
    virtual bool GetModify() const { return false; }
    virtual void SetModify(bool /*modified*/) {}

    // Check state of a check box or light: 0 cleared, 1 set. 0 for other kinds.
    virtual int GetCheck() const { return 0; }
    virtual void SetCheck(int /*state*/) {}

    bool IsIconic() const;  // minimised
    void GetClientRect(CRect* rect) const;
    void SetFocus();

    // WM_ICONERASEBKGND (wParam: the CPaintDC); any other message does nothing and gives 0.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    HICON SetIcon(HICON icon, bool bigIcon);

    // A modal message box owned by this window's dialog: one OK button, the icon of `type`.
    // Returns IDOK. While a test recorder is installed (test_seams.h) nothing is shown.
    int MessageBox(const CString& text, const CString& caption, UINT type = MB_OK);

    // The highlight drawn on this control; None by default. Drawn over the control's look,
    // never by colour alone, in line widths that follow the dialog's zoom.
    virtual void SetMark(tk::Mark mark) { m_mark = mark; }
    tk::Mark GetMark() const { return m_mark; }

    int GetDlgCtrlID() const { return m_id; }
    tk::ControlKind Kind() const { return m_kind; }
    // The widget behind this window, for the toolkit and for tests; a control drawn without
    // a widget of its own (a grid's cell) gets one now.
    virtual QWidget* GetWidget() const { return m_widget; }
    // The widget if the control has one already; never makes one.
    QWidget* WidgetIfMade() const { return m_widget; }

  protected:
    QWidget* m_widget = nullptr;
    tk::ControlKind m_kind = tk::ControlKind::Label;
    int m_id = tk::kNoId;
    tk::Mark m_mark = tk::Mark::None;
};

class CDialog;

// A paint device context for the window being painted; valid inside OnPaint only.
class CPaintDC {
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // Draws `icon` at its system size (SM_CXICON x SM_CYICON) with its top left at x, y.
    bool DrawIcon(int x, int y, HICON icon);
    // Fills the client area with the window's background colour.
    void EraseBackground();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Command map of a dialog: button id to member handler.
struct CommandEntry {
    int id;
    void (CDialog::*handler)();
};

// Declares the command map of a dialog class; BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP defines it
// as a list of ON_BN_CLICKED(id, &Class::Handler) entries (a button or check box clicked, also
// by Space) and ON_EN_CHANGE(id, &Class::Handler) entries (the user changed an edit box's text:
// typed, pasted, deleted, dropped; not the program's SetWindowText).
#define DECLARE_MESSAGE_MAP() \
  protected:                  \
    const CommandEntry* GetMessageMap() const override;
#define BEGIN_MESSAGE_MAP(theClass, baseClass)            \
    const CommandEntry* theClass::GetMessageMap() const { \
        static const CommandEntry kEntries[] = {
#define ON_BN_CLICKED(id, memberFn) {(id), static_cast<void (CDialog::*)()>(memberFn)},
#define ON_EN_CHANGE(id, memberFn) {(id), static_cast<void (CDialog::*)()>(memberFn)},
#define END_MESSAGE_MAP()  \
    { tk::kNoId, nullptr } \
    }                      \
    ;                      \
    return kEntries;       \
    }

// A dialog built from a layout table. The window is made by DoModal (or Create); OnInitDialog
// comes once, after every control exists.
class CDialog : public CWnd {
  public:
    CDialog(const tk::DialogTemplate& layout, CWnd* parent);
    ~CDialog() override;

    // Shows the dialog modally, centred on the screen, until EndDialog (Esc and the close box
    // end it with IDCANCEL). Returns the EndDialog result. Timers keep ticking meanwhile.
    int DoModal();
    // Makes the window and its controls without showing it, and calls OnInitDialog. For tests
    // and for modeless use; true on success (also when the window already exists).
    bool Create();
    void ShowWindow(int command);
    void EndDialog(int result);

    // The control with `id`, or nullptr. Valid from OnInitDialog on.
    CWnd* GetDlgItem(int id) const;
    // The control at `position` in the layout order (headings and frames too), or nullptr.
    CWnd* GetControlAt(std::size_t position) const;
    void SetDlgItemText(int id, const CString& text);
    CString GetDlgItemText(int id) const;
    UINT IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, UINT state);

    // Window timer `id` with a period in milliseconds; OnTimer(id) runs on the user-interface
    // thread at every tick, also while a modal box is open. Setting an id again restarts it
    // with the new period. The ticks that are due come in bursts, one after the other with
    // nothing processed or painted between them: a period shorter than a display frame (1 /
    // QScreen::refreshRate()) is served once per frame, a longer one at its own period, and a
    // burst holds at most two frames' worth of ticks (at least one), so that ticks lost to a
    // stall are not made up for in a rush; over a second the rate is that of the period. A
    // period of 0 or less ticks at every turn of the event loop, as many ticks as fit in a few
    // milliseconds, so that input and painting still come between bursts. A period beyond
    // the timer's range is clamped to it. Returns `id`.
    UINT_PTR SetTimer(UINT_PTR id, long long elapseMs);
    // Stops timer `id`; true if it was set. Killing an unset timer is harmless.
    bool KillTimer(UINT_PTR id);
    bool IsTimerSet(UINT_PTR id) const;
    // Period in milliseconds given to the timer service for `id`, -1 when it is not set.
    int TimerInterval(UINT_PTR id) const;
    // Inside OnTimer: true when another tick of the same burst follows at once, so that the
    // tick may leave what only the screen shows to the last one. False outside a burst and
    // once the tick has killed or set its timer.
    bool MoreTicksPending() const;

    // Every key-down of the dialog's controls comes here before the control sees it; true
    // consumes it. The base consumes nothing, so Tab, Shift+Tab and Esc keep their dialog
    // meaning.
    virtual bool PreTranslateMessage(MSG* msg);

    // The control that has the keyboard focus (or holds the widget that has it), or nullptr.
    CWnd* GetFocus() const;

    // The dialog's layout in pixels, at the current zoom.
    const tk::DialogUnits& Units() const;

    // Zoom of the whole dialog (fonts, dialog units, marks) in percent of its layout's size.
    // Ctrl+Plus (also Ctrl+= and the keypad's +) takes the next step, Ctrl+Minus (and the
    // keypad's -) the one before and Ctrl+0 goes back to 100, before PreTranslateMessage sees
    // the key. The window keeps its fixed frame and never grows past the screen it is on:
    // where the next step would not fit, the last step is the largest zoom that does. The
    // program's other windows (views, file choosers, message boxes) take the same zoom
    // through the application's font.
    static constexpr int kZoomSteps[] = {100, 110, 125, 150, 175, 200, 250, 300};
    int ZoomPercent() const;
    // Zooms to `percent` (100 to 300); false, and nothing changes, when it is out of that range
    // or the window would not fit its screen.
    bool SetZoom(int percent);
    // Whether the window at `percent` fits its screen's available geometry.
    bool FitsScreen(int percent) const;
    bool ZoomIn();
    bool ZoomOut();
    const tk::DialogTemplate& Layout() const { return m_layout; }

  protected:
    // Called once when the controls exist; true leaves the focus on the first tab stop.
    virtual bool OnInitDialog();
    virtual void OnTimer(UINT_PTR id);
    // At the start of a burst of timer `id`, and again while more than one tick of it is left:
    // `ahead` ticks are offered, all or (at period 0, in parts) some of those before the
    // burst's last. A dialog that can run ticks together faster than one OnTimer call each runs
    // some of them here, each just as OnTimer would with more ticks to follow, and returns how
    // many it ran (0 to `ahead`); after a call that ran fewer, the next tick goes to OnTimer.
    // The burst's last tick always goes to OnTimer. The base runs none.
    virtual long long OnTimerAhead(UINT_PTR id, long long ahead);
    // The paint handler; the base paints the window as usual.
    virtual void OnPaint();
    // The icon shown while a minimised window is dragged.
    virtual HICON OnQueryDragIcon();
    // Esc, close box and system menu close: EndDialog(IDCANCEL).
    virtual void OnCancel();
    // After a zoom changed the window's size.
    virtual void OnZoomed() {}
    virtual void OnOK();
    virtual const CommandEntry* GetMessageMap() const;

  private:
    friend class DialogWindow;
    friend class CPaintDC;
    struct Impl;
    void BuildControls();
    void PlaceControls();
    void FillControls();
    void DispatchCommand(int id);
    // Tab and Shift+Tab: the focus to the next or previous tab stop in layout order, round the
    // end; false when there is none.
    bool MoveFocus(bool next);
    bool IsTabStop(std::size_t index) const;

    const tk::DialogTemplate& m_layout;
    CWnd* m_parent;
    std::unique_ptr<Impl> d;
};

// The application object: exactly one, constructed during static initialisation.
class CWinApp {
  public:
    CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    // The start-up hook, called once by AfxWinMain. False ends the program at once; true runs
    // the application's own event loop until the last window closes.
    virtual bool InitInstance();
    // Asks for the themed look of controls; the toolkit always has it, so this does nothing.
    void Enable3dControls();
    // The icon resource `id` in all its sizes; nullptr when there is none.
    HICON LoadIcon(int id) const;

    CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();

// The program's start: makes the Qt application (without handing it the command line: the
// program has none), then calls InitInstance of the one CWinApp. Returns the exit status.
int AfxWinMain(int argc, char** argv);
