// What screen readers find of the program's windows, installed once at start (Install):
// - every one-line and plain-text edit box (the panel's boxes, the source editor, the
//   reference's search field) answers text queries from an implementation of our own, which
//   finds characters, words, sentences and lines in bounded time at every offset;
// - the drawn boxes of the panel are editable texts, its grids tables (grid_access.h);
// - a label marked live is spoken when its text changes (announce.h);
// - the lights are read-only radio buttons.
#pragma once

class QLabel;
class QObject;
class QAccessibleInterface;
class QString;

namespace tavio::a11y {

// Installs the factory and the event relay; calling it again does nothing. Needs the
// QApplication.
void Install();

// The interface the factory makes for `object`, or nullptr when Qt's own serves it.
QAccessibleInterface* Make(const QString& className, QObject* object);

// Makes `label` a live label: a status line whose new text is spoken once. A label with an
// accessible name of its own also needs LiveTextChanged after each change (Qt tells only
// unnamed labels' changes).
void MarkLive(QLabel* label);

}  // namespace tavio::a11y
