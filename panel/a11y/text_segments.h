// Pieces of a text as screen readers ask for them: the character, word, sentence, line or
// whole text at, before or after an offset, found in one bounded pass over the text.
#pragma once

#include <QAccessible>
#include <QString>

namespace tavio::a11y {

enum class Side { Before, At, After };

struct Segment {
    int start = -1;
    int end = -1;
};

// The piece of `text` of `boundary` kind on `side` of `offset`; {-1, -1} for an offset outside
// the text (-1 stands for the end, -2 for `cursor`). At the end of the text (offset equal to
// its length) the piece "at" it is empty, the one before it the last piece. Never loops: the
// boundaries are collected once, front to back.
Segment FindSegment(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                    Side side, int cursor);

// The text of a segment (empty for {-1, -1}).
QString TextOf(const QString& text, Segment segment);

}  // namespace tavio::a11y
