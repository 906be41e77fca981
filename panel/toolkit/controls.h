// The Qt widgets behind the controls of a dialog, one class per control kind, and the CWnd of
// each kind that the panel addresses by id. Every control can be opaque (filled with the
// interior colour of the frame it stands in, so that nothing beneath repaints with it) and can
// carry a mark that it draws over its ordinary look.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QValidator>
#include <functional>
#include <map>
#include <memory>

#include "edit_images.h"
#include "layout.h"
#include "toolkit.h"

class QPaintEvent;
class QResizeEvent;

namespace tk {

// The property that a label of kStyleLiveText carries, for the accessibility layer.
inline constexpr char kLiveTextProperty[] = "tavioLiveText";
// The position in its dialog's layout of a control's widget (a sheet: of its first cell), so
// that screen readers find the controls in layout order whatever their stacking.
inline constexpr char kLayoutOrderProperty[] = "tavioLayoutOrder";

// The colours a mark is drawn in, for the palette of the control: a tint of the background
// and a line colour that stands out on both the tint and the plain background.
struct MarkColours {
    QColor tint;
    QColor line;
};
MarkColours ColoursOf(Mark mark, const QPalette& palette);
// True for a palette whose background is dark.
bool IsDark(const QPalette& palette);

// Tints what is drawn in `rect` already, so that its base colour becomes the mark's tint and
// its text keeps its contrast: a multiply over a light base, a screen over a dark one.
void TintOver(QPainter& painter, const QRect& rect, Mark mark, const QPalette& palette);

// Draws what tells `mark` apart without its colour: a frame, a dashed frame, a thick frame, a
// bar or a corner, with lines `scale` times their width at 100 %.
void PaintMarkShape(QPainter& painter, const QRect& rect, Mark mark, const QPalette& palette,
                    qreal scale);

// The focus ring: a frame of at least 2 pixels (2 at 100 %, growing with the zoom, as `scale`
// gives it) along a control's edges, in a colour at 3 : 1 or more against everything it may lie
// on or replace in the palette (window, base, buttons, Fusion's outlines, frames' interiors,
// the marks' tints). The program's one sign of where the keyboard is.
int FocusRingWidth(qreal scale);
QColor FocusColour(const QPalette& palette);
// Draws the ring `width` pixels wide inside `rect`, within the painter's clip.
void PaintFocusRing(QPainter& painter, const QRect& rect, const QPalette& palette, int width);

// What every control of a dialog keeps for its look: its mark, its opaque fill and the zoom.
class ControlLook {
  public:
    Mark GetMark() const { return m_mark; }
    const QColor& Fill() const { return m_fill; }
    qreal Scale() const { return m_scale; }

  protected:
    Mark m_mark = Mark::None;
    QColor m_fill;  // invalid: the control is not opaque
    qreal m_scale = 1.0;
};

// A Qt widget with the look above: fills its rectangle first when opaque, paints as Qt does,
// then draws its mark.
template <class Base>
class Control : public Base, public ControlLook {
  public:
    using Base::Base;

    // Makes the control opaque with `fill`, or transparent again with an invalid colour.
    void SetFill(const QColor& fill) {
        m_fill = fill;
        this->setAttribute(Qt::WA_OpaquePaintEvent, fill.isValid());
        this->update();
    }
    void SetMark(Mark mark) {
        if (m_mark == mark) return;
        m_mark = mark;
        this->update();
    }
    void SetScale(qreal scale) {
        m_scale = scale;
        this->update();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        const bool marked = m_mark != Mark::None;
        if (m_fill.isValid() || (marked && UsesTintFill())) {
            QPainter painter(this);
            painter.fillRect(this->rect(), marked && UsesTintFill()
                                               ? ColoursOf(m_mark, this->palette()).tint
                                               : m_fill);
        }
        PaintContents(event);
        // With the focus the ring lies along the edges and a mark's shape inside it.
        const int ring = this->hasFocus() ? FocusRingWidth(m_scale) : 0;
        if (!marked && !ring) return;
        QPainter painter(this);
        if (marked && !UsesTintFill()) TintOver(painter, this->rect(), m_mark, this->palette());
        // Neither a mark's lines nor the ring ever cross what the control shows (digits, a
        // tick box).
        const QRect clear = KeepClear();
        if (!clear.isEmpty()) painter.setClipRegion(QRegion(this->rect()) - QRegion(clear));
        if (marked)
            PaintMarkShape(painter, this->rect().adjusted(ring, ring, -ring, -ring), m_mark,
                           this->palette(), m_scale);
        // Along the edges that show: a grid's edit box may lie under its neighbours' edges.
        if (ring)
            PaintFocusRing(painter,
                           this->mask().isEmpty() ? this->rect() : this->mask().boundingRect(),
                           this->palette(), ring);
    }
    // Draws the control itself; Qt's own drawing by default.
    virtual void PaintContents(QPaintEvent* event) { Base::paintEvent(event); }
    // True when the tint of a mark fills the whole rectangle (controls without a text field).
    virtual bool UsesTintFill() const { return true; }
    // The part of the control that a mark's lines leave alone; empty: none.
    virtual QRect KeepClear() const { return {}; }
};

// Pixels that QLineEdit keeps free on either side of its text.
inline constexpr int kQtHorizontalMargin = 2;

// An edit box of a dialog. Text set by the program goes in as it is; typed text follows the
// style: upper case, and without horizontal scrolling only as much as fits the width. A mark
// tints its text field through the palette.
class EditControl : public Control<QLineEdit> {
  public:
    EditControl(QWidget* parent, unsigned style);

    void SetTextQuietly(const QString& text);
    // Text written by the program: an equal text is left alone (no layout), and the box no
    // longer counts as modified.
    void WriteText(const CString& text);
    bool IsProgrammatic() const { return m_programmatic; }
    unsigned Style() const { return m_style; }
    const QString& LastText() const { return m_lastText; }
    // Width in pixels available to the text.
    int TextRoom() const;
    // True when `text` shows completely without scrolling and, after LimitToLayoutFont, is no
    // longer than the limit.
    bool Fits(const QString& text) const;
    // A box in a face narrower than the layout's takes no more characters than the layout's
    // face `font` fits at the box's present width (its widest hexadecimal digit counted), so
    // that a cell takes two digits at every zoom. Called once, at the layout's own size;
    // returns the limit, which SetLengthLimit gives a box of the same size and style.
    qsizetype LimitToLayoutFont(const QFont& font);
    void SetLengthLimit(qsizetype limit) { m_maxLength = limit; }
    // A hidden box that renders the looks of others: it always paints itself.
    void MakeStamp() { m_stamp = true; }
    bool IsStamp() const { return m_stamp; }
    // The images its looks are copied from; by default those of its window.
    void UseImages(EditImages* images) { m_images = images; }
    // `text` dropped on a box that does not scroll, made as typing makes it (upper case,
    // full-width signs): true when the box takes it whole in place of its text. A drop that
    // it cannot take is refused, so that the drag's source keeps its text.
    bool TakesDrop(QString& text) const;

  protected:
    // Without the focus, a box whose text shows from its start is copied from the image of its
    // look (EditImages); otherwise, and for a stamp, it paints as QLineEdit does.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool UsesTintFill() const override { return false; }
    // The ink of the text, with a pixel around it.
    QRect KeepClear() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A box that does not scroll takes a drop whole, in place of its text, or refuses it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    bool FitsIn(const QFontMetrics& metrics, const QString& text) const;

    unsigned m_style;
    bool m_programmatic = false;
    bool m_selectOnRelease = false;
    QString m_lastText;
    qsizetype m_maxLength = -1;  // -1: as many as fit
    bool m_stamp = false;
    QPointer<EditImages> m_images;           // of the window, found at the first paint
    mutable std::map<QString, bool> m_fits;  // texts measured at the present size and font
};

class EditValidator : public QValidator {
  public:
    explicit EditValidator(EditControl* edit) : QValidator(edit), m_edit(edit) {}
    State validate(QString& input, int& pos) const override;

  private:
    EditControl* m_edit;
};

using FrameControl = Control<QGroupBox>;  // lies beneath the controls it holds
using LabelControl = Control<QLabel>;
using ButtonControl = Control<QPushButton>;

// A check box; remembers whether the user clicked it since the program last set it.
class CheckControl : public Control<QCheckBox> {
  public:
    explicit CheckControl(const QString& caption, QWidget* parent);
    bool UserModified() const { return m_userModified; }
    void SetUserModified(bool modified) { m_userModified = modified; }
    // Where the tick box is drawn: Qt's indicator, grown with the zoom.
    QRect TickBox() const;

  protected:
    // Qt's check box with its tick box and the gap after it scaled, its caption after them.
    void PaintContents(QPaintEvent* event) override;
    QRect KeepClear() const override { return TickBox().adjusted(-1, -1, 1, 1); }

  private:
    bool m_userModified = false;
};

// A light: a round lamp that only the program switches. Lit is a filled dot in a strong
// colour, unlit a hollow ring, with at least 3 : 1 contrast between the two in light and dark
// palettes; it is drawn the same whether enabled or not.
class LightControl : public Control<QRadioButton> {
  public:
    explicit LightControl(const QString& caption, QWidget* parent);
    // The lamp's colours for a palette: the lit dot and the unlit face.
    static QColor LitColour(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
    static QColor UnlitColour(const QPalette& palette,
                              QPalette::ColorGroup group = QPalette::Active);

  protected:
    // The lamp over an opaque fill is copied from an image of it, drawn once for each state
    // (lit or not) and kept while the fill, size, palette and zoom stay.
    void PaintContents(QPaintEvent* event) override;

  private:
    void DrawLamp(QPainter& painter) const;

    struct LampKey {
        QRgb under = 0;
        QSize size;
        qint64 palette = 0;
        qreal scale = 0;
        qreal ratio = 0;
        bool active = true;
        bool operator==(const LampKey&) const = default;
    };
    LampKey m_lampKey;
    QImage m_lamps[2];  // unlit, lit: null until drawn for m_lampKey
};

}  // namespace tk

// The control kinds as the panel addresses them: each answers the CWnd calls that make sense
// for it and keeps the harmless defaults of CWnd for the others.
namespace tk {

// A control of a dialog: a CWnd whose widget has the look of ControlLook.
class ControlWnd : public CWnd {
  public:
    using CWnd::CWnd;
    // Opaque with `fill`; an invalid colour makes the control transparent.
    virtual void SetFill(const QColor& fill) = 0;
    // Line widths of the mark, for the dialog's zoom.
    virtual void SetScale(qreal scale) = 0;
};

template <class Widget>
class KindWnd : public ControlWnd {
  public:
    KindWnd(Widget* widget, ControlKind kind, int id) : ControlWnd(widget, kind, id), m_w(widget) {}
    void SetMark(Mark mark) override {
        CWnd::SetMark(mark);
        m_w->SetMark(mark);
    }
    void SetFill(const QColor& fill) override { m_w->SetFill(fill); }
    void SetScale(qreal scale) override { m_w->SetScale(scale); }

  protected:
    Widget* m_w;
};

class FrameWnd : public KindWnd<FrameControl> {
  public:
    FrameWnd(FrameControl* frame, int id) : KindWnd(frame, ControlKind::Frame, id) {}
    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
};

class LabelWnd : public KindWnd<LabelControl> {
  public:
    LabelWnd(LabelControl* label, int id) : KindWnd(label, ControlKind::Label, id) {}
    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
};

class EditWnd : public KindWnd<EditControl> {
  public:
    EditWnd(EditControl* edit, int id) : KindWnd(edit, ControlKind::Edit, id) {}
    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
    bool GetModify() const override;
    void SetModify(bool modified) override;
};

class CheckBoxWnd : public KindWnd<CheckControl> {
  public:
    CheckBoxWnd(CheckControl* box, int id) : KindWnd(box, ControlKind::CheckBox, id) {}
    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
    bool GetModify() const override;
    void SetModify(bool modified) override;
    int GetCheck() const override;
    void SetCheck(int state) override;
};

class ButtonWnd : public KindWnd<ButtonControl> {
  public:
    ButtonWnd(ButtonControl* button, int id) : KindWnd(button, ControlKind::Button, id) {}
    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
};

class LightWnd : public KindWnd<LightControl> {
  public:
    LightWnd(LightControl* light, int id) : KindWnd(light, ControlKind::Light, id) {}
    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
    int GetCheck() const override;
    void SetCheck(int state) override;
};

// Makes the widget and the CWnd of one row of a layout, a child of `window`, without its
// position. `onClick` runs when a button or check box is clicked and when the user changes an
// edit box's text; `fixedFont` is the font of
// kStyleFixedPitch controls.
std::unique_ptr<ControlWnd> MakeControl(const ControlDef& row, QWidget* window,
                                        std::function<void()> onClick, const QFont& fixedFont);

}  // namespace tk
