#include "panel/views/source_text.h"

#include <QStringDecoder>

namespace tavio::views {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The editor's text with LF line ends and CRs for the marks.
QString Plain(const QString& text) {
    QString plain = text;
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    plain.replace(kCarriageReturnMark, QLatin1Char('\r'));
    return plain;
}

}  // namespace

bool SourceFromFile(const QByteArray& file, QString& text, SourceForm& form) {
    form = SourceForm{};
    QByteArray bytes = file;
    if (bytes.startsWith(kByteOrderMark)) {
        form.byteOrderMark = true;
        bytes.remove(0, 3);
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    QString decoded = decode(bytes);
    if (decode.hasError() || bytes.contains('\0')) return false;
    const qsizetype lineEnds = bytes.count('\n');
    form.crlf = lineEnds > 0 && bytes.count("\r\n") == lineEnds;
    form.endLastLine = false;
    if (form.crlf) decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    decoded.replace(QLatin1Char('\r'), kCarriageReturnMark);
    text = std::move(decoded);
    return true;
}

QByteArray SourceToFile(const QString& text, const SourceForm& form) {
    QByteArray bytes = form.byteOrderMark ? QByteArray(kByteOrderMark) : QByteArray();
    QString plain = Plain(text);
    if (form.endLastLine && !plain.isEmpty() && !plain.endsWith(QLatin1Char('\n')))
        plain += QLatin1Char('\n');
    if (form.crlf) plain.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    bytes += plain.toUtf8();
    return bytes;
}

QByteArray SourceForAssembler(const QString& text) {
    return Plain(text).toUtf8();
}

}  // namespace tavio::views
