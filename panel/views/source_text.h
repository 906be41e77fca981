// A source file as the source window shows it and as it writes it back. The window edits text
// whose lines end in LF; the file may have had CR LF line ends, a UTF-8 byte-order mark and
// carriage returns that end no line (the assembler takes them as ordinary bytes of their line).
// SourceForm keeps what the file had, so that a save writes the same bytes when nothing was edited,
// and the same kind of file when something was.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace tavio::views {

// How a source file is written.
struct SourceForm {
    bool byteOrderMark = false;  // EF BB BF at the start
    bool crlf = false;           // every line ends with CR LF (else LF)
    // A new source: a last line typed without a line end gets one when saved. A file that was
    // opened keeps its last line as it was, with or without its line end.
    bool endLastLine = true;
};

// A carriage return that ends no line is shown as this mark (SYMBOL FOR CARRIAGE RETURN), on
// its line, where the assembler sees it; it is written back as the CR it stands for.
inline constexpr QChar kCarriageReturnMark = QChar(0x240D);

// The text to edit from the bytes of a file (UTF-8; false when they are not, or hold a NUL, as
// the window cannot write those back), and how the file was written. Line ends become LF (a
// file that ends with one shows an empty last line, as an editor shows it). In a file whose
// lines all end with CR LF those CRs are the line ends; in any other file every CR is shown as
// the mark.
bool SourceFromFile(const QByteArray& bytes, QString& text, SourceForm& form);

// The bytes to save for the editor's text `text` (lines separated by LF or by the editor's
// paragraph separator U+2029) in the form `form`.
QByteArray SourceToFile(const QString& text, const SourceForm& form);

// The bytes the assembler reads for the editor's text, as a file saved from it would hold
// them: the marks as CRs, line ends LF.
QByteArray SourceForAssembler(const QString& text);

}  // namespace tavio::views
