#include "panel/a11y/text_segments.h"

#include <QTextBoundaryFinder>
#include <vector>

namespace tavio::a11y {

namespace {

// The offsets where pieces of `kind` start, 0 first, the text's length last.
std::vector<int> Boundaries(const QString& text, QAccessible::TextBoundaryType kind) {
    std::vector<int> at{0};
    const int length = static_cast<int>(text.size());
    const auto add = [&](int offset) {
        if (offset > at.back() && offset < length) at.push_back(offset);
    };
    switch (kind) {
        case QAccessible::NoBoundary: break;
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            // A line ends after its line break (U+2029 between a document's blocks).
            for (int i = 0; i < length; ++i)
                if (text[i] == QLatin1Char('\n') || text[i] == QChar::ParagraphSeparator ||
                    text[i] == QChar::LineSeparator)
                    add(i + 1);
            break;
        case QAccessible::CharBoundary:
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary: {
            const QTextBoundaryFinder::BoundaryType type =
                kind == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                : kind == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                    : QTextBoundaryFinder::Sentence;
            QTextBoundaryFinder finder(type, text);
            finder.toStart();
            // Each call moves strictly forward and returns -1 at the end: at most length + 1
            // calls. Words keep only the boundaries where an item starts or ends, so that a
            // word and the blanks after it are two pieces, as Qt's own widgets answer.
            for (int steps = 0; steps <= length; ++steps) {
                const qsizetype next = finder.toNextBoundary();
                if (next < 0 || next >= length) break;
                if (kind != QAccessible::WordBoundary ||
                    (finder.boundaryReasons() &
                     (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem)))
                    add(static_cast<int>(next));
            }
            break;
        }
    }
    if (length > 0) at.push_back(length);
    return at;
}

}  // namespace

Segment FindSegment(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                    Side side, int cursor) {
    const int length = static_cast<int>(text.size());
    if (offset == -1) offset = length;
    if (offset == -2) offset = cursor;
    if (offset < 0 || offset > length) return {};
    if (boundary == QAccessible::NoBoundary) {
        if (side == Side::At) return {0, length};
        return {side == Side::Before ? 0 : length, side == Side::Before ? 0 : length};
    }
    const std::vector<int> at = Boundaries(text, boundary);
    // The piece that holds `offset`: pieces [at[i], at[i + 1]); at the end, none.
    const int pieces = static_cast<int>(at.size()) - 1;
    int piece = pieces;  // past the last one
    for (int i = 0; i < pieces; ++i)
        if (offset < at[static_cast<std::size_t>(i) + 1]) {
            piece = i;
            break;
        }
    const auto pieceAt = [&](int i) -> Segment {
        if (i < 0) return {0, 0};
        if (i >= pieces) return {length, length};
        return {at[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(i) + 1]};
    };
    switch (side) {
        case Side::Before: return pieceAt(piece - 1);
        case Side::At: return pieceAt(piece);
        case Side::After: return pieceAt(piece + 1);
    }
    return {};
}

QString TextOf(const QString& text, Segment segment) {
    if (segment.start < 0 || segment.end < segment.start) return {};
    return text.mid(segment.start, segment.end - segment.start);
}

}  // namespace tavio::a11y
