// The Qt side of the toolkit, shared by its sources and by tests that look at the widgets.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QLineEdit>
#include <QString>
#include <QValidator>
#include <cstddef>

#include "panel/toolkit/layout.h"
#include "panel/toolkit/toolkit.h"

namespace tk {

// CString holds UTF-8.
inline QString ToQt(const CString& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
// Dialog units of a font: average width of A-Z a-z (rounded) and the font's height.
DialogUnits DialogUnitsFor(const QFont& font);

UINT VirtualKeyFromQt(int key);

// Pixels that QLineEdit keeps free on either side of its text.
inline constexpr int kQtHorizontalMargin = 2;

// An edit box of a dialog. Text set by the program goes in as it is; typed text follows the
// style: upper case, and without horizontal scrolling only as much as fits the width.
class EditControl : public QLineEdit {
  public:
    EditControl(QWidget* parent, unsigned style);

    void SetTextQuietly(const QString& text);
    bool IsProgrammatic() const { return m_programmatic; }
    unsigned Style() const { return m_style; }
    const QString& LastText() const { return m_lastText; }
    // Width in pixels available to the text.
    int TextRoom() const;
    // True when `text` shows completely without scrolling.
    bool Fits(const QString& text) const;

  private:
    unsigned m_style;
    bool m_programmatic = false;
    QString m_lastText;
};

class EditValidator : public QValidator {
  public:
    explicit EditValidator(EditControl* edit) : QValidator(edit), m_edit(edit) {}
    State validate(QString& input, int& pos) const override;

  private:
    EditControl* m_edit;
};

}  // namespace tk
