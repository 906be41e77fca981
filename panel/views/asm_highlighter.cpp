#include "panel/views/asm_highlighter.h"

#include <QSet>
#include <string>

#include "core/encoding.h"

namespace tavio::views {

namespace {

// The words of the notation, upper case, from the encoding's own tables.
const QSet<QString>& Mnemonics() {
    static const QSet<QString> words = [] {
        QSet<QString> w{"NOP", "HLT", "IN", "OUT", "RCF", "SCF"};
        const auto add = [&](std::string_view m) {
            if (!m.empty())
                w.insert(QString::fromLatin1(m.data(), static_cast<qsizetype>(m.size())));
        };
        for (std::string_view m : kConditionMnemonics)
            add(m);
        for (std::string_view m : kShiftMnemonics)
            add(m);
        for (std::string_view m : kOperationMnemonics)
            add(m);
        return w;
    }();
    return words;
}

bool IsWordStart(QChar c) {
    return c.isLetter() || c == '_';
}
bool IsWordPart(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

}  // namespace

AsmHighlighter::AsmHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    auto& mnemonic = m_formats[static_cast<int>(Kind::Mnemonic)];
    mnemonic.setForeground(QColor(0, 60, 170));
    mnemonic.setFontWeight(QFont::Bold);
    m_formats[static_cast<int>(Kind::Register)].setForeground(QColor(130, 0, 150));
    auto& directive = m_formats[static_cast<int>(Kind::Directive)];
    directive.setForeground(QColor(0, 110, 110));
    directive.setFontWeight(QFont::Bold);
    m_formats[static_cast<int>(Kind::Number)].setForeground(QColor(170, 70, 0));
    m_formats[static_cast<int>(Kind::Label)].setForeground(QColor(0, 120, 0));
    auto& comment = m_formats[static_cast<int>(Kind::Comment)];
    comment.setForeground(QColor(110, 110, 110));
    comment.setFontItalic(true);
}

const QTextCharFormat& AsmHighlighter::Format(Kind kind) const {
    return m_formats[static_cast<int>(kind)];
}

AsmHighlighter::Kind AsmHighlighter::KindOfWord(const QString& word) {
    const QString upper = word.toUpper();
    if (upper == "ACC" || upper == "IX") return Kind::Register;
    if (upper == "ORG" || upper == "DB" || upper == "DS" || upper == "EQU") return Kind::Directive;
    if (Mnemonics().contains(upper)) return Kind::Mnemonic;
    return Kind::Label;
}

void AsmHighlighter::highlightBlock(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    // A line whose first character other than a blank is `*` is a comment (the listing's
    // `***` header lines).
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == QChar(0x3000)))
        ++i;
    if (i < n && text[i] == '*') {
        setFormat(static_cast<int>(i), static_cast<int>(n - i), Format(Kind::Comment));
        return;
    }
    while (i < n) {
        const QChar c = text[i];
        if (c == ';') {
            setFormat(static_cast<int>(i), static_cast<int>(n - i), Format(Kind::Comment));
            return;
        }
        qsizetype end = i + 1;
        if (c.isDigit()) {  // 7F, 0x7F, 7FH: a number starts with a digit
            while (end < n && IsWordPart(text[end]))
                ++end;
            setFormat(static_cast<int>(i), static_cast<int>(end - i), Format(Kind::Number));
        } else if (IsWordStart(c)) {
            while (end < n && IsWordPart(text[end]))
                ++end;
            const Kind kind = KindOfWord(text.mid(i, end - i));
            setFormat(static_cast<int>(i), static_cast<int>(end - i), Format(kind));
        }
        i = end;
    }
}

}  // namespace tavio::views
