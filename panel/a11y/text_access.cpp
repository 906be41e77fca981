#include "panel/a11y/text_access.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "panel/a11y/text_segments.h"

namespace tavio::a11y {

// ---------------------------------------------------------------------------------------------
// TextAccessibleBase

TextAccessibleBase::TextAccessibleBase(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

void* TextAccessibleBase::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString TextAccessibleBase::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return AllText();
    return QAccessibleWidget::text(t);
}

QString TextAccessibleBase::text(int startOffset, int endOffset) const {
    const QString all = AllText();
    const int length = static_cast<int>(all.size());
    if (endOffset == -1 || endOffset > length) endOffset = length;
    startOffset = std::clamp(startOffset, 0, length);
    if (endOffset <= startOffset) return {};
    return all.mid(startOffset, endOffset - startOffset);
}

QString TextAccessibleBase::Piece(int offset, QAccessible::TextBoundaryType boundary, int side,
                                  int* start, int* end) const {
    const QString all = AllText();
    const Segment s = FindSegment(all, offset, boundary, static_cast<Side>(side), cursorPosition());
    *start = s.start;
    *end = s.end;
    return TextOf(all, s);
}

QString TextAccessibleBase::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
    return Piece(offset, boundaryType, static_cast<int>(Side::Before), startOffset, endOffset);
}

QString TextAccessibleBase::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    return Piece(offset, boundaryType, static_cast<int>(Side::After), startOffset, endOffset);
}

QString TextAccessibleBase::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    return Piece(offset, boundaryType, static_cast<int>(Side::At), startOffset, endOffset);
}

int TextAccessibleBase::characterCount() const {
    return static_cast<int>(AllText().size());
}

QString TextAccessibleBase::attributes(int offset, int* startOffset, int* endOffset) const {
    const int length = characterCount();
    if (offset == -1) offset = length;
    if (offset == -2) offset = cursorPosition();
    if (offset < 0 || offset > length) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = length;
    return {};
}

void TextAccessibleBase::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void TextAccessibleBase::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TextAccessibleBase::replaceText(int startOffset, int endOffset, const QString& text) {
    const int length = characterCount();
    if (ReadOnly() || startOffset < 0 || startOffset > length) return;
    if (endOffset == -1 || endOffset > length) endOffset = length;
    if (endOffset < startOffset) return;
    Edit(startOffset, endOffset, text);
}

// ---------------------------------------------------------------------------------------------
// LineEditAccessible

LineEditAccessible::LineEditAccessible(QLineEdit* edit)
    : TextAccessibleBase(edit, QAccessible::EditableText) {}

QString LineEditAccessible::AllText() const {
    // A password box shows only its mask characters; one without echo shows nothing.
    if (Box()->echoMode() == QLineEdit::Normal) return Box()->text();
    if (Box()->echoMode() == QLineEdit::NoEcho) return {};
    return Box()->displayText();
}

QAccessible::State LineEditAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    if (Box()->isReadOnly())
        s.readOnly = true;
    else
        s.editable = true;
    if (Box()->echoMode() != QLineEdit::Normal) s.passwordEdit = true;
    s.selectableText = true;
    return s;
}

void LineEditAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
    replaceText(0, characterCount(), text);
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !Box()->hasSelectedText()) return;
    *startOffset = static_cast<int>(Box()->selectionStart());
    *endOffset = *startOffset + static_cast<int>(Box()->selectedText().size());
}

int LineEditAccessible::selectionCount() const {
    return Box()->hasSelectedText() ? 1 : 0;
}

void LineEditAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) Box()->deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    const int length = characterCount();
    if (selectionIndex != 0 || startOffset < 0 || startOffset > length) return;
    endOffset = std::clamp(endOffset, 0, length);
    Box()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::cursorPosition() const {
    return Box()->cursorPosition();
}

void LineEditAccessible::setCursorPosition(int position) {
    Box()->setCursorPosition(std::clamp(position, 0, characterCount()));
}

QRect LineEditAccessible::characterRect(int offset) const {
    const QString all = AllText();
    if (offset < 0 || offset > all.size()) return {};
    // Where the caret is drawn now, moved by the advance between it and `offset`.
    const QRect caret = Box()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QFontMetrics metrics = Box()->fontMetrics();
    const int cursor = std::clamp(Box()->cursorPosition(), 0, static_cast<int>(all.size()));
    const int x = caret.x() + metrics.horizontalAdvance(all.left(offset)) -
                  metrics.horizontalAdvance(all.left(cursor));
    const int width = offset < all.size() ? metrics.horizontalAdvance(all.at(offset)) : 1;
    const QRect local(x, caret.y(), width, caret.height());
    return QRect(Box()->mapToGlobal(local.topLeft()), local.size());
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = Box()->mapFromGlobal(point);
    if (!Box()->rect().contains(local)) return -1;
    return Box()->cursorPositionAt(local);
}

void LineEditAccessible::scrollToSubstring(int startIndex, int /*endIndex*/) {
    setCursorPosition(startIndex);
}

void LineEditAccessible::Edit(int start, int end, const QString& text) {
    Box()->setSelection(start, end - start);
    Box()->insert(text);  // validated and reported as typing is
}

// ---------------------------------------------------------------------------------------------
// PlainTextAccessible

PlainTextAccessible::PlainTextAccessible(QPlainTextEdit* edit)
    : TextAccessibleBase(edit, QAccessible::EditableText) {}

QString PlainTextAccessible::AllText() const {
    return Box()->toPlainText();
}

QAccessible::State PlainTextAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    if (Box()->isReadOnly())
        s.readOnly = true;
    else
        s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void PlainTextAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
    replaceText(0, characterCount(), text);
}

void PlainTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = Box()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection()) return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int PlainTextAccessible::selectionCount() const {
    return Box()->textCursor().hasSelection() ? 1 : 0;
}

void PlainTextAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void PlainTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) return;
    QTextCursor cursor = Box()->textCursor();
    cursor.clearSelection();
    Box()->setTextCursor(cursor);
}

void PlainTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    const int length = characterCount();
    if (selectionIndex != 0 || startOffset < 0 || startOffset > length) return;
    QTextCursor cursor(Box()->document());
    cursor.setPosition(startOffset);
    cursor.setPosition(std::clamp(endOffset, 0, length), QTextCursor::KeepAnchor);
    Box()->setTextCursor(cursor);
}

int PlainTextAccessible::cursorPosition() const {
    return Box()->textCursor().position();
}

void PlainTextAccessible::setCursorPosition(int position) {
    QTextCursor cursor(Box()->document());
    cursor.setPosition(std::clamp(position, 0, characterCount()));
    Box()->setTextCursor(cursor);
}

QRect PlainTextAccessible::characterRect(int offset) const {
    const int length = characterCount();
    if (offset < 0 || offset > length) return {};
    QTextCursor cursor(Box()->document());
    cursor.setPosition(offset);
    const QRect caret = Box()->cursorRect(cursor);
    const QChar c = Box()->document()->characterAt(offset);
    const int width =
        offset < length && c.isPrint() ? Box()->fontMetrics().horizontalAdvance(c) : 1;
    const QRect local(caret.x(), caret.y(), width, caret.height());
    return QRect(Box()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int PlainTextAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = Box()->viewport()->mapFromGlobal(point);
    if (!Box()->viewport()->rect().contains(local)) return -1;
    return Box()->cursorForPosition(local).position();
}

void PlainTextAccessible::scrollToSubstring(int startIndex, int /*endIndex*/) {
    setCursorPosition(startIndex);
    Box()->ensureCursorVisible();
}

void PlainTextAccessible::Edit(int start, int end, const QString& text) {
    QTextCursor cursor(Box()->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

}  // namespace tavio::a11y
