// A dialog layout as data: the controls of a dialog with ids, kinds, captions, positions and
// sizes in dialog units and styles, in layout order. The toolkit turns such a table into
// widgets; the order of the table is the creation order and the tab order.
//
// Dialog units: one horizontal unit is a quarter of the dialog font's average character width,
// one vertical unit an eighth of its height, so a layout keeps its proportions with any font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tk {

enum class ControlKind : std::uint8_t {
    Frame,     // titled group box; lies beneath every other control
    Label,     // static text, left-aligned, top of its rectangle
    Edit,      // one-line edit box
    CheckBox,  // two-state check box that ticks itself when clicked
    Button,    // push button; its click goes to the dialog's command map
    Light,     // radio button without caption that only the program switches
    Window,    // the dialog itself (not a control of the table)
};

// Style bits of a control.
enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleBorder = 1u << 0,         // edit: sunken frame
    kStyleUpperCase = 1u << 1,      // edit: typed letters become upper case
    kStyleTabStop = 1u << 2,        // Tab reaches the control
    kStyleAutoHScroll = 1u << 3,    // edit: text scrolls; without it an edit takes only what fits
    kStyleDisabled = 1u << 4,       // the user cannot operate the control
    kStyleFixedPitch = 1u << 5,     // text in the layout's fixed-pitch face, same point size
    kStyleSelectOnClick = 1u << 6,  // edit: a click selects the whole text, so typing replaces it
    // edit: drawn, with the other such edits of its frame, by one widget (a sheet), which has
    // one edit box that moves to the box being used (the focus, the mouse, the program asking
    // for its widget); it looks and behaves the same either way. For the many boxes that
    // mostly only the program writes.
    kStyleDrawnUntilUsed = 1u << 7,
    // label: the heading of a column or row of the drawn edits of its frame, which screen
    // readers then find as a table with these headers (in layout order: left to right, top
    // to bottom).
    kStyleColumnHeading = 1u << 8,
    kStyleRowHeading = 1u << 9,
    // label: its text tells what just happened (the panel's live line): screen readers speak
    // each new text once.
    kStyleLiveText = 1u << 10,
};

// Id of a control that nobody addresses.
inline constexpr int kNoId = -1;

struct ControlDef {
    ControlKind kind;
    int id;                 // kNoId for headings, labels and frames
    std::string caption;    // UTF-8
    int x, y, cx, cy;       // dialog units
    unsigned style;         // ControlStyle bits
    std::string name = {};  // accessible name, UTF-8; empty: Qt's own (the caption or text)
    std::string tip = {};   // tooltip, UTF-8; empty: none
    int buddy = kNoId;      // label: the id of the control it names
};

struct DialogTemplate {
    int id = 0;
    std::string caption;                    // window title, UTF-8
    std::vector<std::string> fontFamilies;  // the first one installed is used
    // The face of kStyleFixedPitch controls, asked for by name: the first one installed is used.
    std::vector<std::string> fixedFamilies;
    int pointSize = 9;
    int cx = 0, cy = 0;                // client area in dialog units
    std::vector<ControlDef> controls;  // layout order
};

// a * b / c rounded to the nearest integer, halves away from zero (the rounding the dialog
// manager uses for dialog units). c must not be 0.
constexpr int MulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long d = c;
    const bool negative = (p < 0) != (d < 0);
    if (p < 0) p = -p;
    if (d < 0) d = -d;
    const long long q = (p + d / 2) / d;
    return static_cast<int>(negative ? -q : q);
}

// The pixel sizes of dialog units for one font.
struct DialogUnits {
    int baseX = 4;  // average character width in pixels
    int baseY = 8;  // character height in pixels

    int X(int du) const { return MulDiv(du, baseX, 4); }
    int Y(int du) const { return MulDiv(du, baseY, 8); }
};

// The average character width of a font from the total advance of the 52 letters A-Z and a-z:
// that total divided by 52, rounded.
constexpr int AverageCharWidth(int widthOf52Letters) {
    return (widthOf52Letters + 26) / 52;
}

}  // namespace tk
