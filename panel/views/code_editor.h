// The source editor: a plain text editor with a margin of line numbers and breakpoints, the
// diagnostics of the last assembly underlined where they point, and one highlighted line (the
// instruction at PC). The shape of Qt's Code Editor example.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <vector>

namespace tavio::views {

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    // The colours of the editor, chosen against its palette's background: text keeps 4.5:1
    // and marks 3:1 on the background and on the PC line.
    struct Colours {
        QColor base;        // the text's background
        QColor pcLine;      // the background of the PC line
        QColor margin;      // the margin's background
        QColor lineNumber;  // the margin's numbers
        QColor breakFill;   // a breakpoint's circle
        QColor breakRing;   // its outline, and the ring of the panel's breakpoint
        QColor error;       // the wavy underline of an error
        QColor warning;     // and of a warning
    };
    static Colours ColoursFor(const QPalette& palette);
    const Colours& CurrentColours() const { return m_colours; }

    // A stretch of text to underline: block number (line - 1), column and length in
    // characters, and the text shown on hover.
    struct Mark {
        int block = 0;
        int column = 0;
        int length = 0;
        bool error = true;
        QString message;
    };

    explicit CodeEditor(QWidget* parent = nullptr);

    void SetDiagnostics(std::vector<Mark> marks);
    const std::vector<Mark>& Diagnostics() const { return m_marks; }
    // The highlighted line, or -1 for none; `follow` scrolls it into view.
    void SetCurrentBlock(int block, bool follow);
    int CurrentBlock() const { return m_current; }
    // What the margin shows on a line: kBreakpoint (a filled circle), kPanelBreak (a ring: the
    // address in the panel's own breakpoint box), both or none.
    static constexpr int kBreakpoint = 1, kPanelBreak = 2;
    void SetBreakpointTest(std::function<int(int block)> test) { m_hasBreak = std::move(test); }
    // The message of the diagnostic under text position `position`, or empty.
    QString MessageAt(int position) const;

    int MarginWidth() const;
    // Redraws the margin (after breakpoints changed).
    void UpdateMargin();
    // What the margin shows, in words, as a screen reader reads it from the margin (its
    // description): "PC: 4 行目; ブレークポイント: 7 行目, 9 行目; パネルのブレークポイント: 12
    // 行目".
    QString MarginText() const;
    // For the margin widget.
    void PaintMargin(QPaintEvent* event);

  signals:
    // A click in the margin on line `block`.
    void MarginClicked(int block);
    // The palette changed, and with it CurrentColours().
    void ColoursChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void UpdateMarginWidth();
    void UpdateMarginArea(const QRect& rect, int dy);
    void UpdateSelections();
    // Repaints the margin of one line (block), when it is in view.
    void UpdateMarginLine(int block);
    // The margin's description brought up to MarginText().
    void DescribeMargin();

    QWidget* m_margin;
    std::vector<Mark> m_marks;
    // The underlines of m_marks, made once per SetDiagnostics (their cursors follow edits).
    QList<QTextEdit::ExtraSelection> m_markSelections;
    bool m_markSelectionsValid = false;
    int m_current = -1;
    Colours m_colours;
    std::function<int(int)> m_hasBreak;
};

}  // namespace tavio::views
