// Edit boxes: upper case as typed, only what fits when the box does not scroll, and the whole
// text selected by a click where the layout asks for it.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "controls.h"
#include "qt_support.h"

namespace tk {

namespace {
TypedCharRule typedCharRule = nullptr;
}  // namespace

void SetTypedCharRule(TypedCharRule rule) {
    typedCharRule = rule;
}

TypedCharRule CurrentTypedCharRule() {
    return typedCharRule;
}

namespace {

// Every character of `text` as the program's rule takes it when typed.
void ApplyTypedCharRule(QString& text) {
    if (const TypedCharRule rule = CurrentTypedCharRule()) {
        for (QChar& ch : text) {
            const char16_t c = ch.unicode();
            if (const char16_t typed = rule(c); typed != c) ch = QChar(typed);
        }
    }
}

}  // namespace

EditControl::EditControl(QWidget* parent, unsigned style) : Control(parent), m_style(style) {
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
    // A validator that changes the input (upper case) makes Qt set the text anew, which clears
    // isModified(); the edit is still the user's.
    connect(this, &QLineEdit::textEdited, this, [this] { setModified(true); });
}

void EditControl::SetTextQuietly(const QString& text) {
    m_programmatic = true;
    setText(text);
    m_programmatic = false;
}

void EditControl::WriteText(const CString& text) {
    // Rewriting the same text would leave the screen as it is; skipping it saves a text
    // layout, which matters when a refresh rewrites every box.
    if (!SameText(this->text(), text)) SetTextQuietly(ToQt(text));
    setModified(false);
}

int EditControl::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * kQtHorizontalMargin;
}

QRect EditControl::KeepClear() const {
    const QString shown = text();
    if (shown.isEmpty()) return {};
    // The rows of the text's ink, across the whole width: a cell's two digits fill its width
    // and QLineEdit may scroll them by a pixel or two, but their rows are where QLineEdit
    // centres its line in the contents.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = std::max(metrics.boundingRect(shown).height(), metrics.height());
    constexpr int kVerticalMargin = 1;
    int top = contents.y() + (contents.height() - lineHeight + 1) / 2;
    if (alignment() & Qt::AlignTop) top = contents.y() + kVerticalMargin;
    if (alignment() & Qt::AlignBottom)
        top = contents.y() + contents.height() - lineHeight - kVerticalMargin;
    const QRect ink = metrics.tightBoundingRect(shown).translated(0, top + metrics.ascent());
    return QRect(0, ink.top() - 1, width(), ink.height() + 2);
}

bool EditControl::FitsIn(const QFontMetrics& metrics, const QString& text) const {
    const int used = metrics.horizontalAdvance(text) + 1 + std::max(0, -metrics.minRightBearing());
    return used <= TextRoom();
}

bool EditControl::Fits(const QString& text) const {
    return FitsIn(fontMetrics(), text) && (m_maxLength < 0 || text.size() <= m_maxLength);
}

qsizetype EditControl::LimitToLayoutFont(const QFont& font) {
    const QFontMetrics metrics(font);
    QChar widest = QLatin1Char('0');
    for (const char c :
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'})
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(c);
    qsizetype n = 0;
    while (FitsIn(metrics, QString(n + 1, widest)))
        ++n;
    m_maxLength = n;
    return n;
}

void EditControl::paintEvent(QPaintEvent* event) {
    if (m_stamp || hasFocus() || hasSelectedText() || !isEnabled() || (m_style & kStyleAutoHScroll))
        return Control::paintEvent(event);
    const QString shown = text();
    auto fits = m_fits.find(shown);
    if (fits == m_fits.end()) {
        if (m_fits.size() >= 512) m_fits.clear();
        fits = m_fits.emplace(shown, FitsIn(fontMetrics(), shown)).first;
    }
    if (!fits->second) return Control::paintEvent(event);  // scrolled to its cursor
    if (!m_images) m_images = EditImages::Of(this);
    const QImage& image = m_images->ImageOf(shown, GetMark(), Fill(), size(), Scale(), font(),
                                            palette(), m_style, isActiveWindow());
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void EditControl::resizeEvent(QResizeEvent* event) {
    m_fits.clear();
    Control::resizeEvent(event);
}

void EditControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_fits.clear();
    Control::changeEvent(event);
}

void EditControl::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A plain click selects the whole text once the button is up, unless it dragged a
    // selection of its own.
    m_selectOnRelease = (m_style & kStyleSelectOnClick) && event->button() == Qt::LeftButton &&
                        !(event->modifiers() & Qt::ShiftModifier);
}

void EditControl::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectOnRelease && !hasSelectedText()) selectAll();
    m_selectOnRelease = false;
}

bool EditControl::TakesDrop(QString& text) const {
    if (isReadOnly() || (m_style & kStyleDisabled)) return false;
    ApplyTypedCharRule(text);
    if (m_style & kStyleUpperCase) text = text.toUpper();
    return Fits(text);
}

void EditControl::dragEnterEvent(QDragEnterEvent* event) {
    if (m_style & kStyleAutoHScroll) return QLineEdit::dragEnterEvent(event);
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void EditControl::dragMoveEvent(QDragMoveEvent* event) {
    if (m_style & kStyleAutoHScroll) return QLineEdit::dragMoveEvent(event);
    QString text = event->mimeData()->text();
    if (TakesDrop(text))
        event->accept(rect());
    else
        event->ignore(rect());
}

void EditControl::dropEvent(QDropEvent* event) {
    if (m_style & kStyleAutoHScroll) return QLineEdit::dropEvent(event);
    QString text = event->mimeData()->text();
    if (!TakesDrop(text)) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // As typed over the whole text: validated, reported as an edit, marked modified.
    selectAll();
    insert(text);
    if (this->text() != text) {  // refused after all: nothing was taken
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

QValidator::State EditValidator::validate(QString& input, int& /*pos*/) const {
    if (m_edit->IsProgrammatic()) return Acceptable;
    // The program's rule for typed characters (full-width digits and signs as ASCII), before
    // the test of fit.
    ApplyTypedCharRule(input);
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

}  // namespace tk
