// Announcements: a text that a screen reader speaks once, whatever has the focus. Qt 6.4 has no
// announcement event; Orca (and other AT-SPI readers) speak a notification when it shows, so
// each announcement is a notification of the window that shows with the text as its name.
#pragma once

#include <QString>

class QWidget;

namespace tavio::a11y {

// Speaks `text` for `window` (a top-level widget). Repeated texts are spoken again.
void Announce(QWidget* window, const QString& text);

// A label whose text the program changes to tell what happened (the panel's live line, the
// source window's status, the reference's count): its new text is announced once per turn of
// the event loop, however often it was set meanwhile.
void LiveTextChanged(QWidget* label);

}  // namespace tavio::a11y
