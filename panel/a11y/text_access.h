// Edit boxes as screen readers see them: an editable text whose text, caret, selection and
// character positions come from the widget, and whose pieces of text come from FindSegment.
#pragma once

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tavio::a11y {

// The text queries common to both kinds of box, on top of what each kind tells.
class TextAccessibleBase : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
  public:
    TextAccessibleBase(QWidget* widget, QAccessible::Role role);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface: through the box's own editing, so that what a box
    // refuses when typed is refused here too.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

  protected:
    virtual QString AllText() const = 0;
    virtual bool ReadOnly() const = 0;
    // Replaces [start, end) with `text` as typing would.
    virtual void Edit(int start, int end, const QString& text) = 0;
    QString Piece(int offset, QAccessible::TextBoundaryType boundary, int side, int* start,
                  int* end) const;
};

class LineEditAccessible : public TextAccessibleBase {
  public:
    explicit LineEditAccessible(QLineEdit* edit);

    QAccessible::State state() const override;
    void setText(QAccessible::Text t, const QString& text) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

  protected:
    QLineEdit* Box() const { return static_cast<QLineEdit*>(widget()); }
    QString AllText() const override;
    bool ReadOnly() const override { return Box()->isReadOnly(); }
    void Edit(int start, int end, const QString& text) override;
};

class PlainTextAccessible : public TextAccessibleBase {
  public:
    explicit PlainTextAccessible(QPlainTextEdit* edit);

    QAccessible::State state() const override;
    void setText(QAccessible::Text t, const QString& text) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

  protected:
    QPlainTextEdit* Box() const { return static_cast<QPlainTextEdit*>(widget()); }
    QString AllText() const override;
    bool ReadOnly() const override { return Box()->isReadOnly(); }
    void Edit(int start, int end, const QString& text) override;
};

}  // namespace tavio::a11y
