#include "panel/views/code_editor.h"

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
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    m_margin->setGeometry(QRect(r.left(), r.top(), MarginWidth(), r.height()));
}

void CodeEditor::PaintMargin(QPaintEvent* event) {
    QPainter painter(m_margin);
    const QPalette& pal = palette();
    painter.fillRect(event->rect(), pal.color(QPalette::AlternateBase));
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
                painter.setPen(QPen(QColor(150, 0, 0), 2));
                painter.setBrush(breaks & kBreakpoint ? QBrush(QColor(210, 30, 30)) : QBrush());
                painter.drawEllipse(QRect(3, top + 2, dot, dot));
            }
            if (number == m_current) {
                // An arrow as well as the line's colour: never colour alone.
                painter.setPen(pal.color(QPalette::Text));
                painter.drawText(QRect(3, top, dot + 2, metrics.height()), Qt::AlignCenter,
                                 QStringLiteral("▶"));
            }
            painter.setPen(pal.color(QPalette::PlaceholderText));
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
    UpdateSelections();
}

void CodeEditor::SetCurrentBlock(int block, bool follow) {
    if (block != m_current) {
        m_current = block;
        UpdateSelections();
        m_margin->update();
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

void CodeEditor::UpdateSelections() {
    QList<QTextEdit::ExtraSelection> selections;
    if (m_current >= 0) {
        const QTextBlock b = document()->findBlockByNumber(m_current);
        if (b.isValid()) {
            QTextEdit::ExtraSelection line;
            line.format.setBackground(QColor(255, 236, 150));
            line.format.setProperty(QTextFormat::FullWidthSelection, true);
            line.cursor = QTextCursor(b);
            selections.append(line);
        }
    }
    for (const Mark& m : m_marks) {
        const QTextBlock b = document()->findBlockByNumber(m.block);
        if (!b.isValid()) continue;
        QTextEdit::ExtraSelection s;
        s.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        s.format.setUnderlineColor(m.error ? QColor(220, 0, 0) : QColor(200, 140, 0));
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
        selections.append(s);
    }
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
