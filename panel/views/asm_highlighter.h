// Colours of assembler source: mnemonics, registers, directives, numbers, labels, comments.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace tavio::views {

class AsmHighlighter : public QSyntaxHighlighter {
  public:
    enum class Kind { Plain, Mnemonic, Register, Directive, Number, Label, Comment };

    explicit AsmHighlighter(QTextDocument* document);
    // What the highlighter makes of a word (case does not matter).
    static Kind KindOfWord(const QString& word);
    const QTextCharFormat& Format(Kind kind) const;

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QTextCharFormat m_formats[7];
};

}  // namespace tavio::views
