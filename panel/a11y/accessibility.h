// What screen readers find of the program's windows, installed once at start (Install): every
// one-line and plain-text edit box (the panel's boxes, the source editor, the reference's
// search field) answers text queries from an implementation of our own, which finds
// characters, words, sentences and lines in bounded time at every offset.
#pragma once

class QObject;
class QAccessibleInterface;
class QString;

namespace tavio::a11y {

// Installs the factory; calling it again does nothing. Needs the QApplication.
void Install();

// The interface the factory makes for `object`, or nullptr when Qt's own serves it.
QAccessibleInterface* Make(const QString& className, QObject* object);

}  // namespace tavio::a11y
