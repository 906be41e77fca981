// The instruction reference's table, Qt-free, so that the source window's reference (F1) and
// the page's (through the WebAssembly module) list the same: one entry per instruction form,
// built from the instruction encoding, the listing's mnemonics and the phase words.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavio {

inline constexpr const char* kReferenceTitle = "TAVIO 命令一覧";
inline constexpr const char* kReferenceName = "命令一覧";
inline constexpr std::array<const char*, 5> kReferenceColumns = {"命令", "オペコード", "バイト",
                                                                 "フェーズ", "フラグ"};
inline constexpr const char* kReferenceListName = "命令の一覧";
inline constexpr const char* kReferenceListDescription =
    "命令ごとにオペコード、バイト数、フェーズ、変えるフラグ。子の行は各フェーズの動作";
inline constexpr const char* kReferenceSearchName = "命令の検索";
inline constexpr const char* kReferenceSearchHint =
    "命令、オペコード、レジスタ、フラグ、動作の言葉";
inline constexpr const char* kReferenceSearchTip = "入力した文字を含む命令だけを表示します";
inline constexpr const char* kReferenceCountName = "表示している命令の数";
// "12 件": the entries shown.
std::string ReferenceCountText(int shown);

struct ReferenceEntry {
    std::string form;     // "LD ACC, (IX+d)"
    std::string opcodes;  // "66", "00-07", "74 70 72"
    unsigned bytes = 1;
    std::string phases;  // "P0-P4"
    std::string flags;   // "CF VF NF ZF", "なし"
    // Its meaning, then "P0  MAR ← PC、PC ← PC + 1" for each phase, then a note on the
    // opcodes that the listing writes without a mnemonic.
    std::vector<std::string> lines;
};

// In the order of each form's first opcode; the opcode listed first is one that the listing
// writes with a mnemonic, where there is one.
std::vector<ReferenceEntry> ReferenceEntries();

}  // namespace tavio
