#include "panel/views/code_editor.h"

#include <QStringList>

#include "panel/views/contrast.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <algorithm>

namespace tavio::views {

namespace {

// The margin beside the text: line numbers, and a round mark for each breakpoint.
class Margin : public QWidget {
  public:
    explicit Margin(CodeEditor* editor) : QWidget(editor), m_editor(editor) {
        setAccessibleName("行番号とブレークポイント");
        setCursor(Qt::PointingHandCursor);
        // Its paint fills what it repaints: a line's arrow redrawn does not repaint the
        // editor's frame, the tabs and the splitter below it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QSize sizeHint() const override { return {m_editor->MarginWidth(), 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override { m_editor->PaintMargin(event); }
    void mousePressEvent(QMouseEvent* event) override {
        const QTextCursor cursor =
            m_editor->cursorForPosition(QPoint(0, event->position().toPoint().y()));
        emit m_editor->MarginClicked(cursor.blockNumber());
    }

  private:
    CodeEditor* m_editor;
};

}  // namespace

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent), m_margin(new Margin(this)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::UpdateMarginWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::UpdateMarginArea);
    UpdateMarginWidth();
    m_colours = ColoursFor(palette());
}

CodeEditor::Colours CodeEditor::ColoursFor(const QPalette& palette) {
    Colours c;
    c.base = palette.color(QPalette::Base);
    c.margin = palette.color(QPalette::AlternateBase);
    const bool dark = IsDark(c.base);
    // The PC line: a yellow tint of the background, strong enough to tell apart, weak enough
    // for the palette's text to keep its contrast on it.
    const QColor text = palette.color(QPalette::Text);
    const QColor tint = dark ? QColor(150, 120, 0) : QColor(255, 222, 90);
    c.pcLine = c.base;
    for (double amount = dark ? 0.6 : 0.7; amount > 0.05; amount -= 0.05) {
        const QColor line = Mix(c.base, tint, amount);
        if (ContrastRatio(text, line) >= kTextContrast) {
            c.pcLine = line;
            break;
        }
    }
    c.lineNumber = Legible(palette.color(QPalette::PlaceholderText), {c.margin}, kTextContrast);
    c.breakFill =
        Legible(dark ? QColor(255, 90, 90) : QColor(210, 30, 30), {c.margin}, kMarkContrast);
    c.breakRing =
        Legible(dark ? QColor(255, 150, 150) : QColor(150, 0, 0), {c.margin}, kMarkContrast);
    c.error =
        Legible(dark ? QColor(255, 90, 90) : QColor(220, 0, 0), {c.base, c.pcLine}, kMarkContrast);
    c.warning = Legible(dark ? QColor(255, 200, 60) : QColor(200, 140, 0), {c.base, c.pcLine},
                        kMarkContrast);
    return c;
}

void CodeEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    m_colours = ColoursFor(palette());
    m_markSelectionsValid = false;
    UpdateSelections();
    m_margin->update();
    emit ColoursChanged();
}

int CodeEditor::MarginWidth() const {
    int digits = 1;
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10)
        ++digits;
    digits = std::max(digits, 3);
    const QFontMetrics metrics(font());
    return 6 + metrics.height() + metrics.horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEditor::UpdateMarginWidth() {
    setViewportMargins(MarginWidth(), 0, 0, 0);
}

void CodeEditor::UpdateMarginArea(const QRect& rect, int dy) {
    if (dy)
        m_margin->scroll(0, dy);
    else
        m_margin->update(0, rect.y(), m_margin->width(), rect.height());
    if (rect.contains(viewport()->rect())) UpdateMarginWidth();
}

void CodeEditor::UpdateMargin() {
    m_margin->update();
    DescribeMargin();
}

QString CodeEditor::MarginText() const {
    QStringList breaks, panelBreaks;
    if (m_hasBreak) {
        for (int block = 0; block < blockCount(); ++block) {
            const int marks = m_hasBreak(block);
            if (marks & kBreakpoint) breaks << QString::number(block + 1);
            if (marks & kPanelBreak) panelBreaks << QString::number(block + 1);
        }
    }
    QStringList parts;
    if (m_current >= 0) parts << QString("PC: %1 行目").arg(m_current + 1);
    if (!breaks.isEmpty()) parts << "ブレークポイント: " + breaks.join(" 行目, ") + " 行目";
    if (!panelBreaks.isEmpty())
        parts << "パネルのブレークポイント: " + panelBreaks.join(" 行目, ") + " 行目";
    return parts.isEmpty() ? QStringLiteral("PC の行もブレークポイントもありません")
                           : parts.join("; ");
}

void CodeEditor::DescribeMargin() {
    const QString text = MarginText();
    if (m_margin->accessibleDescription() != text) m_margin->setAccessibleDescription(text);
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    m_margin->setGeometry(QRect(r.left(), r.top(), MarginWidth(), r.height()));
}

void CodeEditor::PaintMargin(QPaintEvent* event) {
    QPainter painter(m_margin);
    const QPalette& pal = palette();
    painter.fillRect(event->rect(), m_colours.margin);
    const QFontMetrics metrics(font());
    const int dot = metrics.height() - 4;
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const int number = block.blockNumber();
            const int breaks = m_hasBreak ? m_hasBreak(number) : 0;
            if (breaks) {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(m_colours.breakRing, 2));
                painter.setBrush(breaks & kBreakpoint ? QBrush(m_colours.breakFill) : QBrush());
                painter.drawEllipse(QRect(3, top + 2, dot, dot));
            }
            if (number == m_current) {
                // An arrow as well as the line's colour: never colour alone.
                painter.setPen(pal.color(QPalette::Text));
                painter.drawText(QRect(3, top, dot + 2, metrics.height()), Qt::AlignCenter,
                                 QStringLiteral("▶"));
            }
            painter.setPen(m_colours.lineNumber);
            painter.drawText(0, top, m_margin->width() - 3, metrics.height(), Qt::AlignRight,
                             QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

void CodeEditor::SetDiagnostics(std::vector<Mark> marks) {
    m_marks = std::move(marks);
    m_markSelectionsValid = false;
    UpdateSelections();
}

void CodeEditor::SetCurrentBlock(int block, bool follow) {
    if (block != m_current) {
        const int before = m_current;
        m_current = block;
        UpdateSelections();
        // Only the two lines' arrows change in the margin.
        UpdateMarginLine(before);
        UpdateMarginLine(block);
        DescribeMargin();
    }
    if (follow && block >= 0) {
        const QTextBlock b = document()->findBlockByNumber(block);
        if (!b.isValid()) return;
        // Scrolls without moving the caret: the user may be typing elsewhere.
        const QRectF geometry = blockBoundingGeometry(b).translated(contentOffset());
        if (geometry.top() < 0 || geometry.bottom() > viewport()->height()) {
            const int lines = std::max(1, viewport()->height() / fontMetrics().height());
            verticalScrollBar()->setValue(std::max(0, block - lines / 3));
        }
    }
}

void CodeEditor::UpdateMarginLine(int block) {
    if (block < 0) return;
    const QTextBlock b = document()->findBlockByNumber(block);
    if (!b.isValid() || !b.isVisible()) return;
    const QRect line = blockBoundingGeometry(b).translated(contentOffset()).toAlignedRect();
    if (line.bottom() < 0 || line.top() > viewport()->height()) return;
    m_margin->update(0, line.top(), m_margin->width(), line.height());
}

void CodeEditor::UpdateSelections() {
    // The diagnostics' underlines change only with the diagnostics; the PC line is put in
    // front of them each time it moves.
    if (!m_markSelectionsValid) {
        m_markSelections.clear();
        for (const Mark& m : m_marks) {
            const QTextBlock b = document()->findBlockByNumber(m.block);
            if (!b.isValid()) continue;
            QTextEdit::ExtraSelection s;
            s.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            s.format.setUnderlineColor(m.error ? m_colours.error : m_colours.warning);
            s.format.setToolTip(m.message);
            QTextCursor c(b);
            const int length = b.length() - 1;
            int column = std::clamp(m.column, 0, length);
            int end = std::clamp(column + std::max(1, m.length), 0, length);
            if (column == end) {  // a point between characters, or the end of the line
                column = std::max(0, column - 1);
                end = std::max(end, std::min(length, column + 1));
            }
            c.setPosition(b.position() + column);
            c.setPosition(b.position() + end, QTextCursor::KeepAnchor);
            s.cursor = c;
            m_markSelections.append(s);
        }
        m_markSelectionsValid = true;
    }
    QList<QTextEdit::ExtraSelection> selections;
    if (m_current >= 0) {
        const QTextBlock b = document()->findBlockByNumber(m_current);
        if (b.isValid()) {
            QTextEdit::ExtraSelection line;
            line.format.setBackground(m_colours.pcLine);
            line.format.setProperty(QTextFormat::FullWidthSelection, true);
            line.cursor = QTextCursor(b);
            selections.append(line);
        }
    }
    selections.append(m_markSelections);
    setExtraSelections(selections);
}

QString CodeEditor::MessageAt(int position) const {
    const QTextBlock b = document()->findBlock(position);
    if (!b.isValid()) return {};
    const int column = position - b.position();
    QString text;
    for (const Mark& m : m_marks) {
        if (m.block != b.blockNumber()) continue;
        const int end = m.column + std::max(1, m.length);
        if (column + 1 < m.column || column > end) continue;
        if (!text.isEmpty()) text += '\n';
        text += m.message;
    }
    return text;
}

bool CodeEditor::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = MessageAt(cursorForPosition(help->pos()).position());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

}  // namespace tavio::views
