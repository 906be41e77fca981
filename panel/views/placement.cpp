#include "panel/views/placement.h"

#include <algorithm>

namespace tavio::views {

namespace {

// What a frame gives a reader: its width up to the width wanted (more columns than that are
// blank), times its height.
long long Use(const QRect& frame, int wantWidth) {
    return static_cast<long long>(std::min(frame.width(), wantWidth)) * frame.height();
}

}  // namespace

Placement PlaceSourceWindow(const PlacementInput& in) {
    const QRect& room = in.room;
    const QRect& p = in.panelFrame;
    const int want = std::max(in.wantWidth, in.minWidth);

    // Beside: the full height of the screen, on the wider side of the panel; when neither
    // side is wide enough but both together are, the panel moves towards the other edge.
    std::optional<Placement> beside;
    const int right = room.right() - p.right(), left = p.left() - room.left();
    // The right side unless the left is clearly wider (a centred panel may be a pixel off).
    const bool toRight = right >= left - 2;
    if ((toRight ? right : left) >= in.minWidth) {
        Placement b;
        const int width = std::min(toRight ? right : left, want);
        b.frame = toRight ? QRect(p.right() + 1, room.top(), width, room.height())
                          : QRect(p.left() - width, room.top(), width, room.height());
        beside = b;
    } else if (right + left >= in.minWidth) {
        Placement b;
        const int width = std::min(right + left, want);
        QPoint at = p.topLeft();
        if (toRight) {
            at.setX(room.right() + 1 - width - p.width());
            b.frame = QRect(at.x() + p.width(), room.top(), width, room.height());
        } else {
            at.setX(room.left() + width);
            b.frame = QRect(room.left(), room.top(), width, room.height());
        }
        b.panelAt = at;
        beside = b;
    }

    // Below (or above): as wide as wanted, under the panel's left edge.
    std::optional<Placement> below;
    const int under = room.bottom() - p.bottom(), over = p.top() - room.top();
    if (std::max(under, over) >= in.minHeight) {
        Placement b;
        b.kind = Placement::Kind::Below;
        const int width = std::min(room.width(), std::max(want, p.width()));
        const int x = std::clamp(p.left(), room.left(), room.right() + 1 - width);
        b.frame = under >= over ? QRect(x, p.bottom() + 1, width, under)
                                : QRect(x, room.top(), width, over);
        below = b;
    }

    if (beside && (!below || Use(beside->frame, want) >= Use(below->frame, want))) return *beside;
    if (below) return *below;

    // Nothing fits beside the panel: over it, from the data grid's right edge leftwards, from
    // the top of the screen down to the row of buttons; never over the registers, flags,
    // phase lights, the run buttons or the live line.
    Placement o;
    o.kind = Placement::Kind::Over;
    QRect area = in.coverable;
    area.setTop(room.top());
    area = area.intersected(room);
    const int width = std::min(area.width(), want);
    o.frame = QRect(area.right() + 1 - width, area.top(), width, area.height());
    return o;
}

}  // namespace tavio::views
