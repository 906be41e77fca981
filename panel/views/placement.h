// Where the source window goes on the panel's screen: worked out from the screen's available
// geometry and the panel's frame alone, so that the rule is one function, tested on the
// screens students and lecture halls have.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

namespace tavio::views {

struct PlacementInput {
    QRect room;        // the available geometry of the panel's screen
    QRect panelFrame;  // the panel's frame (title bar and border included), where it is now
    // The part of the panel that the source window may cover when nothing else fits, in
    // screen coordinates: from the panel's left edge to the right edge of the data grid, above
    // the row of buttons. Its right part (the data grid's right half) is covered first.
    QRect coverable;
    int minWidth = 0;   // the narrowest usable frame: 40 columns of the editor and its margin
    int wantWidth = 0;  // the width it would like: 80 columns
    int minHeight = 0;  // the lowest usable frame below or above the panel
};

struct Placement {
    enum class Kind { Beside, Below, Over };
    Kind kind = Kind::Beside;
    QRect frame;  // the source window's frame, inside the room
    // Where the panel's frame moves to make room beside it (towards the screen's edge).
    std::optional<QPoint> panelAt;
};

Placement PlaceSourceWindow(const PlacementInput& in);

}  // namespace tavio::views
