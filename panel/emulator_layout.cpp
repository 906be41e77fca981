#include "panel/emulator_layout.h"

#include "core/text.h"
#include "panel/resource.h"

namespace tavio {

namespace {

using tk::ControlDef;
using tk::ControlKind;
using tk::kNoId;

// No border, no scrolling; the fixed-pitch face, and a click selects the two digits.
constexpr unsigned kCell = tk::kStyleUpperCase | tk::kStyleTabStop | tk::kStyleFixedPitch |
                           tk::kStyleSelectOnClick | tk::kStyleDrawnUntilUsed;
constexpr unsigned kHeading = tk::kStyleFixedPitch;
// The program writes these at every tick of the clock: drawn until the user reaches one.
constexpr unsigned kHexBox =
    tk::kStyleBorder | tk::kStyleUpperCase | tk::kStyleTabStop | tk::kStyleDrawnUntilUsed;
constexpr unsigned kStop = tk::kStyleTabStop;
constexpr unsigned kLight = tk::kStyleDisabled;

std::string Hex2(int value) {
    return tavio::HexText(static_cast<unsigned>(value));
}

// Layout positions 578 to 624: everything but the grids, their headings and their frames.
// Each row: kind, id, caption, position and size, style, accessible name, tooltip, and for a
// label the id of the control it names.
const ControlDef kPanelControls[] = {
    {ControlKind::Label, kNoId, "PC", 430, 33, 10, 8, 0, "PC", "", IDC_PC},  // 578
    {ControlKind::Edit, IDC_PC, "", 450, 30, 15, 14, kHexBox, "PC",
     "PC: プログラムカウンタ、次に読む命令のアドレス (16進数)  Tab: 次へ"},     // 579
    {ControlKind::Label, kNoId, "ACC", 430, 51, 15, 8, 0, "ACC", "", IDC_ACC},  // 580
    {ControlKind::Edit, IDC_ACC, "", 450, 48, 15, 14, kHexBox, "ACC",
     "ACC: アキュムレータ (16進数)  Tab: 次へ"},                            // 581
    {ControlKind::Label, kNoId, "IX", 430, 71, 8, 8, 0, "IX", "", IDC_IX},  // 582
    {ControlKind::Edit, IDC_IX, "", 450, 68, 15, 14, kHexBox, "IX",
     "IX: インデックスレジスタ (16進数)  Tab: 次へ"},                           // 583
    {ControlKind::Label, kNoId, "MAR", 430, 91, 15, 8, 0, "MAR", "", IDC_MAR},  // 584
    {ControlKind::Edit, IDC_MAR, "", 450, 88, 15, 14, kHexBox, "MAR",
     "MAR: メモリアドレスレジスタ、読み書きするアドレス (16進数)  Tab: 次へ"},  // 585
    {ControlKind::Label, kNoId, "IR", 430, 111, 8, 8, 0, "IR", "", IDC_IR},     // 586
    {ControlKind::Edit, IDC_IR, "", 450, 108, 15, 14, kHexBox, "IR",
     "IR: 命令レジスタ、実行中の命令 (16進数)  Tab: 次へ"},  // 587
    {ControlKind::CheckBox, IDC_CF, "CF", 475, 40, 25, 10, kStop, "CF",
     "CF: キャリーフラグ  Space: 切り替え"},  // 588
    {ControlKind::CheckBox, IDC_VF, "VF", 475, 60, 25, 10, kStop, "VF",
     "VF: オーバーフローフラグ  Space: 切り替え"},  // 589
    {ControlKind::CheckBox, IDC_NF, "NF", 475, 80, 25, 10, kStop, "NF",
     "NF: ネガティブフラグ  Space: 切り替え"},  // 590
    {ControlKind::CheckBox, IDC_ZF, "ZF", 475, 100, 24, 10, kStop, "ZF",
     "ZF: ゼロフラグ  Space: 切り替え"},  // 591
    {ControlKind::Button, IDC_SP, "SP (F5)", 395, 220, 30, 50, kStop, "SP",
     "1 フェーズ実行  F5"},  // 592
    {ControlKind::Button, IDC_SI, "SI (F6)", 435, 220, 30, 50, kStop, "SI",
     "1 命令実行 (今の命令の残りのフェーズ)  F6"},  // 593
    {ControlKind::Button, IDC_SS, "SS (F7)", 475, 220, 30, 50, kStop, "SS",
     "クロック実行の開始と停止 (周期は CLKFRQ)  F7"},                               // 594
    {ControlKind::Label, IDC_LIVE_LINE, "", 335, 280, 174, 8, tk::kStyleLiveText},  // 595
    {ControlKind::Button, IDC_RESET, "Reset (F1)", 335, 220, 50, 20, kStop, "Reset",
     "レジスタ、フラグ、フェーズを 0 に (メモリはそのまま)  F1"},  // 596
    {ControlKind::Button, IDC_ALL_RESET, "All Reset (F2)", 335, 250, 50, 20, kStop, "All Reset",
     "メモリも含めてすべて 0 に、設定も初期値に  F2"},                   // 597
    {ControlKind::Frame, kNoId, "Phase", 430, 135, 65, 55, 0, "Phase"},  // 598
    {ControlKind::Light, IDC_PHASE0, "", 440, 160, 8, 8, kLight, "フェーズ 0",
     "フェーズ 0: 点灯中は次にこのフェーズを実行 (表示のみ)"},  // 599
    {ControlKind::Light, IDC_PHASE1, "", 450, 160, 8, 8, kLight, "フェーズ 1",
     "フェーズ 1: 点灯中は次にこのフェーズを実行 (表示のみ)"},  // 600
    {ControlKind::Light, IDC_PHASE2, "", 460, 160, 8, 8, kLight, "フェーズ 2",
     "フェーズ 2: 点灯中は次にこのフェーズを実行 (表示のみ)"},  // 601
    {ControlKind::Light, IDC_PHASE3, "", 470, 160, 8, 8, kLight, "フェーズ 3",
     "フェーズ 3: 点灯中は次にこのフェーズを実行 (表示のみ)"},                 // 602
    {ControlKind::Label, kNoId, "0", 443, 150, 8, 8, 0, "0", "", IDC_PHASE0},  // 603
    {ControlKind::Label, kNoId, "1", 453, 150, 8, 8, 0, "1", "", IDC_PHASE1},  // 604
    {ControlKind::Label, kNoId, "2", 463, 150, 8, 8, 0, "2", "", IDC_PHASE2},  // 605
    {ControlKind::Label, kNoId, "3", 473, 150, 8, 8, 0, "3", "", IDC_PHASE3},  // 606
    {ControlKind::Light, IDC_PHASE4, "", 480, 160, 8, 8, kLight, "フェーズ 4",
     "フェーズ 4: 点灯中は次にこのフェーズを実行 (表示のみ)"},                 // 607
    {ControlKind::Label, kNoId, "4", 482, 150, 8, 8, 0, "4", "", IDC_PHASE4},  // 608
    {ControlKind::Frame, kNoId, "CLKFRQ", 170, 215, 80, 65, 0, "CLKFRQ"},      // 609
    {ControlKind::Edit, IDC_CLKFRQ, "", 180, 235, 25, 14,
     tk::kStyleBorder | tk::kStyleAutoHScroll | tk::kStyleTabStop, "クロック周期 (ms)",
     "クロックの周期 (ミリ秒、10進数)、SS (F7) で開始するときに読む  Tab: 次へ"},  // 610
    {ControlKind::Label, kNoId, "ms", 209, 239, 10, 8, 0, "ms", "", IDC_CLKFRQ},   // 611
    {ControlKind::Light, IDC_OP, "", 455, 175, 8, 8, kLight, "OP",
     "OP: 実行中に点灯 (表示のみ)"},  // 612
    {ControlKind::Frame, kNoId, "メモリマップデータ", 10, 215, 150, 65, 0,
     "メモリマップデータ"},  // 613
    {ControlKind::Button, IDC_OPEN, "開く", 25, 230, 55, 14, kStop, "開く",
     "メモリマップファイルを開いてメモリに読み込む (Ctrl+O)  Space: 押す"},  // 614
    {ControlKind::Button, IDC_SAVE, "保存", 90, 230, 55, 14, kStop, "保存",
     "メモリをメモリマップファイルに保存 (Ctrl+S)  Space: 押す"},             // 615
    {ControlKind::Frame, kNoId, "状態", 420, 10, 85, 195, 0, "状態"},         // 616
    {ControlKind::Label, kNoId, "OP", 465, 175, 10, 8, 0, "OP", "", IDC_OP},  // 617
    {ControlKind::CheckBox, IDC_HIDE_DIALOGS, "ダイアログ非表示", 90, 255, 65, 10, kStop,
     "ダイアログ非表示", "開く・保存・逆アセンブルの完了を知らせない  Space: 切り替え"},  // 618
    {ControlKind::Button, IDC_DISASSEMBLE, "逆アセンブル", 25, 255, 55, 14, kStop, "逆アセンブル",
     "メモリの逆アセンブルリストをファイルに書く (Ctrl+D)  Space: 押す"},  // 619
    {ControlKind::Frame, kNoId, "ブレークポイント", 260, 215, 65, 65, 0,
     "ブレークポイント"},  // 620
    {ControlKind::CheckBox, IDC_BREAK_ENABLE, "有効", 270, 235, 30, 10, kStop,
     "ブレークポイント有効",
     "クロック実行を PC がアドレスに来たところで止める  Space: 切り替え"},  // 621
    {ControlKind::Label, kNoId, "アドレス :", 270, 255, 27, 8, 0, "アドレス", "",
     IDC_BREAK_ADDRESS},  // 622
    {ControlKind::Edit, IDC_BREAK_ADDRESS, "", 301, 250, 15, 14, kHexBox,
     "ブレークポイントアドレス", "止めるアドレス (16進数)  Tab: 次へ"},  // 623
    {ControlKind::CheckBox, IDC_FORCE_MAP_UPDATE, "マップ強制更新", 180, 255, 61, 10, kStop,
     "マップ強制更新", "クロック実行中もメモリマップを毎回書き直す  Space: 切り替え"},  // 624
};

static_assert(std::size(kPanelControls) == 624 - 578 + 1);

// One memory area ("プログラム" or "データ"): the cells 1..256 (program) or 257..512 (data) of
// the layout order, named by area and address.
void AddCells(std::vector<ControlDef>& controls, int firstId, int left, const std::string& area) {
    for (int a = 0; a < 256; ++a) {
        const int c = a % 16, r = a / 16;
        const std::string name = area + " " + Hex2(a);
        controls.push_back({ControlKind::Edit, firstId + a, "", left + 10 * c, 35 + 10 * r, 10, 10,
                            kCell, name, name + "\n" + kCellHint});
    }
}

// The headings name a column or a row of their grid: screen readers find them as the table's
// headers, so they need not repeat the area.
void AddColumnHeadings(std::vector<ControlDef>& controls, int left) {
    for (int c = 0; c < 16; ++c) {
        const int width = c >= 0xA && c <= 0xD ? 9 : 8;  // the wider letters A to D
        controls.push_back({ControlKind::Label, kNoId, Hex2(c), left + 10 * c, 25, width, 8,
                            kHeading | tk::kStyleColumnHeading, "列 " + Hex2(c)});
    }
}

void AddRowHeading(std::vector<ControlDef>& controls, int left, int r) {
    controls.push_back({ControlKind::Label, kNoId, Hex2(16 * r), left, 35 + 10 * r, 8, 10,
                        kHeading | tk::kStyleRowHeading, "行 " + Hex2(16 * r)});
}

tk::DialogTemplate BuildLayout() {
    tk::DialogTemplate layout;
    layout.id = IDD_EMULATOR_DIALOG;
    layout.caption = "TAVIO Emulator Ver.1.10";
    // The panel's own face where it is installed, else the proportional IPA Gothic.
    layout.fontFamilies = {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic"};
    // Cells and headings: a fixed-pitch face keeps the bytes apart ("0C0D0E" reads as three).
    layout.fixedFamilies = {"IPAGothic",        "IPAゴシック",     "Noto Sans Mono CJK JP",
                            "DejaVu Sans Mono", "Liberation Mono", "Monospace"};
    layout.pointSize = 9;
    layout.cx = 515;
    layout.cy = 295;
    auto& controls = layout.controls;
    controls.reserve(625);
    const std::string program = "プログラム", data = "データ";
    controls.push_back({ControlKind::Frame, kNoId, "メモリマップ (プログラム部)", 10, 10, 190, 195,
                        0, "メモリマップ (プログラム部)"});  // 0
    AddCells(controls, IDC_PROGRAM_CELL0, 30, program);      // 1..256
    AddCells(controls, IDC_DATA_CELL0, 235, data);           // 257..512
    AddRowHeading(controls, 20, 0);                          // 513
    AddColumnHeadings(controls, 30);                         // 514..529
    for (int r = 1; r < 16; ++r)
        AddRowHeading(controls, 20, r);  // 530..544
    controls.push_back({ControlKind::Frame, kNoId, "メモリマップ (データ部)", 215, 10, 190, 195, 0,
                        "メモリマップ (データ部)"});  // 545
    AddColumnHeadings(controls, 235);                 // 546..561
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
