#include "panel/emulator_layout.h"

#include <cstdio>

#include "panel/resource.h"

namespace tavio {

namespace {

using tk::ControlDef;
using tk::ControlKind;
using tk::kNoId;

constexpr unsigned kCell = tk::kStyleUpperCase | tk::kStyleTabStop;  // no border, no scrolling
constexpr unsigned kHexBox = tk::kStyleBorder | tk::kStyleUpperCase | tk::kStyleTabStop;
constexpr unsigned kStop = tk::kStyleTabStop;
constexpr unsigned kLight = tk::kStyleDisabled;

std::string Hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%2.2X", static_cast<unsigned>(value));
    return text;
}

// Layout positions 578 to 624: everything but the grids, their headings and their frames.
const ControlDef kPanelControls[] = {
    {ControlKind::Label, kNoId, "PC", 430, 33, 10, 8, 0},                             // 578
    {ControlKind::Edit, IDC_PC, "", 450, 30, 15, 14, kHexBox},                        // 579
    {ControlKind::Label, kNoId, "ACC", 430, 51, 15, 8, 0},                            // 580
    {ControlKind::Edit, IDC_ACC, "", 450, 48, 15, 14, kHexBox},                       // 581
    {ControlKind::Label, kNoId, "IX", 430, 71, 8, 8, 0},                              // 582
    {ControlKind::Edit, IDC_IX, "", 450, 68, 15, 14, kHexBox},                        // 583
    {ControlKind::Label, kNoId, "MAR", 430, 91, 15, 8, 0},                            // 584
    {ControlKind::Edit, IDC_MAR, "", 450, 88, 15, 14, kHexBox},                       // 585
    {ControlKind::Label, kNoId, "IR", 430, 111, 8, 8, 0},                             // 586
    {ControlKind::Edit, IDC_IR, "", 450, 108, 15, 14, kHexBox},                       // 587
    {ControlKind::CheckBox, IDC_CF, "CF", 475, 40, 25, 10, kStop},                    // 588
    {ControlKind::CheckBox, IDC_VF, "VF", 475, 60, 25, 10, kStop},                    // 589
    {ControlKind::CheckBox, IDC_NF, "NF", 475, 80, 25, 10, kStop},                    // 590
    {ControlKind::CheckBox, IDC_ZF, "ZF", 475, 100, 24, 10, kStop},                   // 591
    {ControlKind::Button, IDC_SP, "SP (F5)", 395, 220, 30, 50, kStop},                // 592
    {ControlKind::Button, IDC_SI, "SI (F6)", 435, 220, 30, 50, kStop},                // 593
    {ControlKind::Button, IDC_SS, "SS (F7)", 475, 220, 30, 50, kStop},                // 594
    {ControlKind::Label, IDC_LIVE_LINE, kFootLabel, 335, 280, 174, 8, 0},             // 595
    {ControlKind::Button, IDC_RESET, "Reset (F1)", 335, 220, 50, 20, kStop},          // 596
    {ControlKind::Button, IDC_ALL_RESET, "All Reset (F2)", 335, 250, 50, 20, kStop},  // 597
    {ControlKind::Frame, kNoId, "Phase", 430, 135, 65, 55, 0},                        // 598
    {ControlKind::Light, IDC_PHASE0, "", 440, 160, 8, 8, kLight},                     // 599
    {ControlKind::Light, IDC_PHASE1, "", 450, 160, 8, 8, kLight},                     // 600
    {ControlKind::Light, IDC_PHASE2, "", 460, 160, 8, 8, kLight},                     // 601
    {ControlKind::Light, IDC_PHASE3, "", 470, 160, 8, 8, kLight},                     // 602
    {ControlKind::Label, kNoId, "0", 443, 150, 8, 8, 0},                              // 603
    {ControlKind::Label, kNoId, "1", 453, 150, 8, 8, 0},                              // 604
    {ControlKind::Label, kNoId, "2", 463, 150, 8, 8, 0},                              // 605
    {ControlKind::Label, kNoId, "3", 473, 150, 8, 8, 0},                              // 606
    {ControlKind::Light, IDC_PHASE4, "", 480, 160, 8, 8, kLight},                     // 607
    {ControlKind::Label, kNoId, "4", 482, 150, 8, 8, 0},                              // 608
    {ControlKind::Frame, kNoId, "CLKFRQ", 170, 215, 80, 65, 0},                       // 609
    {ControlKind::Edit, IDC_CLKFRQ, "", 180, 235, 25, 14,
     tk::kStyleBorder | tk::kStyleAutoHScroll | tk::kStyleTabStop},                         // 610
    {ControlKind::Label, kNoId, "ms", 209, 239, 10, 8, 0},                                  // 611
    {ControlKind::Light, IDC_OP, "", 455, 175, 8, 8, kLight},                               // 612
    {ControlKind::Frame, kNoId, "メモリマップデータ", 10, 215, 150, 65, 0},                 // 613
    {ControlKind::Button, IDC_OPEN, "開く", 25, 230, 55, 14, kStop},                        // 614
    {ControlKind::Button, IDC_SAVE, "保存", 90, 230, 55, 14, kStop},                        // 615
    {ControlKind::Frame, kNoId, "状態", 420, 10, 85, 195, 0},                               // 616
    {ControlKind::Label, kNoId, "OP", 465, 175, 10, 8, 0},                                  // 617
    {ControlKind::CheckBox, IDC_HIDE_DIALOGS, "ダイアログ非表示", 90, 255, 65, 10, kStop},  // 618
    {ControlKind::Button, IDC_DISASSEMBLE, "逆アセンブル", 25, 255, 55, 14, kStop},         // 619
    {ControlKind::Frame, kNoId, "ブレークポイント", 260, 215, 65, 65, 0},                   // 620
    {ControlKind::CheckBox, IDC_BREAK_ENABLE, "有効", 270, 235, 30, 10, kStop},             // 621
    {ControlKind::Label, kNoId, "アドレス :", 270, 255, 27, 8, 0},                          // 622
    {ControlKind::Edit, IDC_BREAK_ADDRESS, "", 301, 250, 15, 14, kHexBox},                  // 623
    {ControlKind::CheckBox, IDC_FORCE_MAP_UPDATE, "マップ強制更新", 180, 255, 61, 10,
     kStop},  // 624
};

static_assert(std::size(kPanelControls) == 624 - 578 + 1);

// One memory area: the cells 1..256 (program) or 257..512 (data) of the layout order.
void AddCells(std::vector<ControlDef>& controls, int firstId, int left) {
    for (int a = 0; a < 256; ++a) {
        const int c = a % 16, r = a / 16;
        controls.push_back(
            {ControlKind::Edit, firstId + a, "", left + 10 * c, 35 + 10 * r, 10, 10, kCell});
    }
}

void AddColumnHeadings(std::vector<ControlDef>& controls, int left) {
    for (int c = 0; c < 16; ++c) {
        const int width = c >= 0xA && c <= 0xD ? 9 : 8;  // the wider letters A to D
        controls.push_back({ControlKind::Label, kNoId, Hex2(c), left + 10 * c, 25, width, 8, 0});
    }
}

void AddRowHeading(std::vector<ControlDef>& controls, int left, int r) {
    controls.push_back({ControlKind::Label, kNoId, Hex2(16 * r), left, 35 + 10 * r, 8, 10, 0});
}

tk::DialogTemplate BuildLayout() {
    tk::DialogTemplate layout;
    layout.id = IDD_EMULATOR_DIALOG;
    layout.caption = "TAVIO Emulator Ver.1.10";
    // The panel's own face where it is installed, else the proportional IPA Gothic.
    layout.fontFamilies = {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic"};
    layout.pointSize = 9;
    layout.cx = 515;
    layout.cy = 295;
    auto& controls = layout.controls;
    controls.reserve(625);
    controls.push_back(
        {ControlKind::Frame, kNoId, "メモリマップ (プログラム部)", 10, 10, 190, 195, 0});  // 0
    AddCells(controls, IDC_PROGRAM_CELL0, 30);                                             // 1..256
    AddCells(controls, IDC_DATA_CELL0, 235);  // 257..512
    AddRowHeading(controls, 20, 0);           // 513
    AddColumnHeadings(controls, 30);          // 514..529
    for (int r = 1; r < 16; ++r)
        AddRowHeading(controls, 20, r);  // 530..544
    controls.push_back(
        {ControlKind::Frame, kNoId, "メモリマップ (データ部)", 215, 10, 190, 195, 0});  // 545
    AddColumnHeadings(controls, 235);                                                   // 546..561
    for (int r = 0; r < 16; ++r)
        AddRowHeading(controls, 225, r);  // 562..577
    controls.insert(controls.end(), std::begin(kPanelControls), std::end(kPanelControls));  // 578..
    return layout;
}

}  // namespace

const tk::DialogTemplate& EmulatorLayout() {
    static const tk::DialogTemplate layout = BuildLayout();
    return layout;
}

}  // namespace tavio
