// Colours of assembler source: mnemonics, registers, directives, numbers, labels, comments.
#pragma once

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace tavio::views {

class AsmHighlighter : public QSyntaxHighlighter {
  public:
    enum class Kind { Plain, Mnemonic, Register, Directive, Number, Label, Comment };

    // Coloured for a white background at first.
    explicit AsmHighlighter(QTextDocument* document);
    // Colours chosen again for text drawn on `base` and on the PC line's `pcLine`: each kind
    // keeps its hue where it can and 4.5:1 against both; the document is coloured again.
    void SetBackgrounds(const QColor& base, const QColor& pcLine);
    // What the highlighter makes of a word (case does not matter).
    static Kind KindOfWord(const QString& word);
    const QTextCharFormat& Format(Kind kind) const;

  protected:
    void highlightBlock(const QString& text) override;

  private:
    void Colour(const QColor& base, const QColor& pcLine);
    QTextCharFormat m_formats[7];
};

}  // namespace tavio::views
