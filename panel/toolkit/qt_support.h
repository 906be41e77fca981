// The Qt side of the toolkit, shared by its sources and by tests that look at the widgets.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QString>
#include <cstddef>

#include "controls.h"
#include "layout.h"
#include "toolkit.h"

// A loaded icon, in all its sizes.
struct IconData {
    QIcon icon;
};

namespace tk {

// CString holds UTF-8.
inline QString ToQt(const CString& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// True when `a` holds the UTF-8 text `b`, without converting either.
inline bool SameText(const QString& a, const CString& b) {
    return QAnyStringView::equal(a, QUtf8StringView(b.data(), static_cast<qsizetype>(b.size())));
}

inline CString FromQt(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return CString(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Applies the toolkit's look (the Fusion style) to the running QApplication. AfxWinMain does
// this; a test that makes its own QApplication calls it too.
void InitializeToolkit();

// The font of a dialog layout: its first installed family at its point size.
QFont DialogFont(const DialogTemplate& layout);
// The fixed-pitch face of the layout's kStyleFixedPitch controls at the same point size.
QFont FixedFont(const DialogTemplate& layout);
// Dialog units of a font: average width of A-Z a-z (rounded) and the font's height.
DialogUnits DialogUnitsFor(const QFont& font);

UINT VirtualKeyFromQt(int key);

}  // namespace tk
