// The source window's placement rule on the screens students and lecture halls have: beside
// the panel when 40 columns fit (the panel moving towards the edge when needed), below only
// when that gives more, over the data grid's right half when nothing fits.
#include <gtest/gtest.h>

#include "panel/views/placement.h"

namespace {

using tavio::views::Placement;
using tavio::views::PlacementInput;
using tavio::views::PlaceSourceWindow;

struct PlacementCase {
    const char* name;
    QRect room, panel, coverable;
    Placement::Kind kind;
    QRect frame;
    bool movesPanel;
    QPoint panelAt;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacementTable : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, PlacesTheWindowOnTheScreen) {
    const PlacementCase& c = GetParam();
    PlacementInput in;
    in.room = c.room;
    in.panelFrame = c.panel;
    in.coverable = c.coverable;
    in.minWidth = 370;
    in.wantWidth = 600;
    in.minHeight = 420;
    const Placement p = PlaceSourceWindow(in);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_TRUE(c.room.contains(p.frame));
    ASSERT_EQ(p.panelAt.has_value(), c.movesPanel);
    if (c.movesPanel) {
        EXPECT_EQ(*p.panelAt, c.panelAt);
        EXPECT_FALSE(QRect(*p.panelAt, c.panel.size()).intersects(p.frame));
        EXPECT_TRUE(c.room.contains(QRect(*p.panelAt, c.panel.size())));
    } else if (c.kind != Placement::Kind::Over) {
        EXPECT_FALSE(c.panel.intersects(p.frame));
    }
}

// A panel of 901 x 520 at 100 %, 1802 x 1040 at 200 %, centred as it opens.
INSTANTIATE_TEST_SUITE_P(
    Screens, PlacementTable,
    testing::Values(PlacementCase{"Screen1280x800",
                                  {0, 0, 1280, 800},
                                  {190, 140, 901, 520},
                                  {},
                                  Placement::Kind::Beside,
                                  {901, 0, 379, 800},
                                  true,
                                  {0, 140}},
                    PlacementCase{"Screen1366x768",
                                  {0, 0, 1366, 768},
                                  {232, 124, 901, 520},
                                  {},
                                  Placement::Kind::Beside,
                                  {901, 0, 465, 768},
                                  true,
                                  {0, 124}},
                    PlacementCase{"Screen1920x1080",
                                  {0, 0, 1920, 1080},
                                  {509, 280, 901, 520},
                                  {},
                                  Placement::Kind::Beside,
                                  {1410, 0, 510, 1080},
                                  false,
                                  {}},
                    PlacementCase{"Screen2560x1440",
                                  {0, 0, 2560, 1440},
                                  {829, 460, 901, 520},
                                  {},
                                  Placement::Kind::Beside,
                                  {1730, 0, 600, 1440},
                                  false,
                                  {}},
                    // Moved by the user to the right edge: the wider side is the left.
                    PlacementCase{"PanelAtTheRightEdge",
                                  {0, 0, 1920, 1080},
                                  {1019, 280, 901, 520},
                                  {},
                                  Placement::Kind::Beside,
                                  {419, 0, 600, 1080},
                                  false,
                                  {}},
                    // Too narrow even with the panel at an edge: below it.
                    PlacementCase{"Portrait1080x1920",
                                  {0, 0, 1080, 1920},
                                  {89, 700, 901, 520},
                                  {},
                                  Placement::Kind::Below,
                                  {89, 1220, 901, 700},
                                  false,
                                  {}},
                    // A task bar at the top: the available geometry starts lower.
                    PlacementCase{"TaskBarAtTheTop",
                                  {0, 32, 1366, 736},
                                  {232, 140, 901, 520},
                                  {},
                                  Placement::Kind::Beside,
                                  {901, 32, 465, 736},
                                  true,
                                  {0, 140}},
                    // Zoomed so far that nothing fits: over the data grid's right half, up to the
                    // row of buttons (the coverable part ends at the data grid's right edge, 1500).
                    PlacementCase{"Zoomed200At1920x1080",
                                  {0, 0, 1920, 1080},
                                  {59, 20, 1802, 1040},
                                  {59, 40, 1441, 740},
                                  Placement::Kind::Over,
                                  {900, 0, 600, 780},
                                  false,
                                  {}}),
    [](const testing::TestParamInfo<PlacementCase>& i) { return i.param.name; });

}  // namespace
