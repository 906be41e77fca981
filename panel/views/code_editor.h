// The source editor: a plain text editor with a margin of line numbers and breakpoints, the
// diagnostics of the last assembly underlined where they point, and one highlighted line (the
// instruction at PC). The shape of Qt's Code Editor example.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <vector>

namespace tavio::views {

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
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
    // For the margin widget.
    void PaintMargin(QPaintEvent* event);

  signals:
    // A click in the margin on line `block`.
    void MarginClicked(int block);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void UpdateMarginWidth();
    void UpdateMarginArea(const QRect& rect, int dy);
    void UpdateSelections();

    QWidget* m_margin;
    std::vector<Mark> m_marks;
    int m_current = -1;
    std::function<int(int)> m_hasBreak;
};

}  // namespace tavio::views
