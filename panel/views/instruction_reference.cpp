#include "panel/views/instruction_reference.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/listing.h"
#include "core/phase_text.h"
#include "core/text.h"

namespace tavio::views {

namespace {

QString Hex(unsigned value) {
    return QString::fromLatin1(tavio::HexText(value & 0xFFu));
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The operand mode an opcode executes with: a store in modes 0 to 3 stores like mode 4 (the
// program area at d) or mode 5 (the data area at d), by bit 0.
OperandMode EffectiveMode(std::uint8_t op) {
    const OperandMode mode = ModeOf(op);
    if (GroupOf(op) != Group::ST || FormOf(mode).kind == OperandKind::Absolute ||
        FormOf(mode).kind == OperandKind::Indexed)
        return mode;
    return AreaBitOf(op) ? OperandMode::AbsData : OperandMode::AbsProgram;
}

// The instruction as the reference names it: "LD ACC, (IX+d)", "BNZ d", "SRA IX", "HLT".
QString FormText(std::uint8_t op) {
    const InstructionInfo info = Describe(op);
    const QString mnemonic = Text(info.mnemonic);
    const QString reg = Text(kRegisterNames[info.registerBit]);
    switch (info.group) {
        case Group::Control:
        case Group::InOut:
        case Group::Carry: return mnemonic;
        case Group::Branch: return mnemonic + " d";
        case Group::Shift: return mnemonic + " " + reg;
        case Group::Undefined: return "(命令なし)";
        case Group::LD:
        case Group::ST:
        case Group::SBC:
        case Group::ADC:
        case Group::SUB:
        case Group::ADD:
        case Group::EOR:
        case Group::OR:
        case Group::AND:
        case Group::CMP:
            return mnemonic + " " + reg + ", " + Text(FormOf(EffectiveMode(op)).notation);
    }
    return mnemonic;
}

// What the instruction does, in one line.
QString Meaning(std::uint8_t op) {
    static const char* const kShifts[] = {
        "右へ算術シフト (ビット 7 はそのまま、押し出したビットは CF へ)",
        "左へ算術シフト (ビット 0 に 0、押し出したビットは CF へ)",
        "右へ論理シフト (ビット 7 に 0、押し出したビットは CF へ)",
        "左へ論理シフト (ビット 0 に 0、押し出したビットは CF へ)",
        "CF を通して右へ回転 (ビット 7 に元の CF)",
        "CF を通して左へ回転 (ビット 0 に元の CF)",
        "右へ回転 (ビット 0 がビット 7 へ)",
        "左へ回転 (ビット 7 がビット 0 へ)",
    };
    static const char* const kConditions[] = {
        "常に",          "ZF = 0 のとき", "NF = 0 のとき",  "NF = 0 かつ ZF = 0 のとき",
        "分岐しない",    "CF = 0 のとき", "VF = NF のとき", "VF = NF かつ ZF = 0 のとき",
        "VF = 1 のとき", "ZF = 1 のとき", "NF = 1 のとき",  "NF = 1 または ZF = 1 のとき",
        "分岐しない",    "CF = 1 のとき", "VF ≠ NF のとき", "VF ≠ NF または ZF = 1 のとき",
    };
    const unsigned bit3 = RegisterBitOf(op);
    switch (GroupOf(op)) {
        case Group::Control: return bit3 ? "停止する (リセットまで実行しない)" : "何もしない";
        case Group::InOut: return "何もしない (入出力装置はない)";
        case Group::Carry: return bit3 ? "CF を 1 にする" : "CF を 0 にする";
        case Group::Branch: {
            const unsigned code = op & 15u;
            if (code == 4 || code == 12) return "分岐しない (次の命令へ進む)";
            return QString("%1 d へ分岐 (不成立なら次の命令へ)").arg(kConditions[code]);
        }
        case Group::Shift: return kShifts[op & 7u];
        case Group::Undefined: return "命令はない: 取り出しのほかは何もしない";
        case Group::LD: return "読み込み: A ← 第 2 オペランド";
        case Group::ST: return "書き込み: メモリ ← A";
        case Group::SBC: return "桁借り付き減算: A ← A - 第 2 オペランド - CF";
        case Group::ADC: return "桁上げ付き加算: A ← A + 第 2 オペランド + CF";
        case Group::SUB: return "減算: A ← A - 第 2 オペランド";
        case Group::ADD: return "加算: A ← A + 第 2 オペランド";
        case Group::EOR: return "排他的論理和: A ← A EOR 第 2 オペランド";
        case Group::OR: return "論理和: A ← A OR 第 2 オペランド";
        case Group::AND: return "論理積: A ← A AND 第 2 オペランド";
        case Group::CMP: return "比較: A - 第 2 オペランド でフラグだけを変える (A は変えない)";
    }
    return {};
}

// The flags the instruction writes: "CF VF NF ZF", "VF=0 NF ZF", "CF=1"; "なし".
QString Flags(std::uint8_t op) {
    const unsigned bit3 = RegisterBitOf(op);
    switch (GroupOf(op)) {
        case Group::Carry: return bit3 ? "CF=1" : "CF=0";
        case Group::Shift:
            // SLA and RLA copy the bit pushed out of bit 7 into VF; the others clear it.
            return ShiftOf(op) == ShiftCode::SLA || ShiftOf(op) == ShiftCode::RLA
                       ? "CF VF(=CF) NF ZF"
                       : "CF VF=0 NF ZF";
        case Group::SBC:
        case Group::ADC: return "CF VF NF ZF";
        case Group::SUB:
        case Group::ADD:
        case Group::CMP: return "VF NF ZF";
        case Group::EOR:
        case Group::OR:
        case Group::AND: return "VF=0 NF ZF";
        case Group::Control:
        case Group::InOut:
        case Group::Branch:
        case Group::Undefined:
        case Group::LD:
        case Group::ST: return "なし";
    }
    return {};
}

// "00-07", "62 63", "74 70 72": the first opcode, then the others in order; runs of three or
// more as a range.
QString OpcodeList(const std::vector<std::uint8_t>& opcodes) {
    QStringList parts;
    parts << Hex(opcodes.front());
    for (std::size_t i = 1; i < opcodes.size();) {
        std::size_t j = i;
        while (j + 1 < opcodes.size() && opcodes[j + 1] == opcodes[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts << Hex(opcodes[i]) + "-" + Hex(opcodes[j]);
        } else {
            for (std::size_t k = i; k <= j; ++k)
                parts << Hex(opcodes[k]);
        }
        i = j + 1;
    }
    // A whole run from the first opcode reads as one range.
    if (opcodes.size() >= 3 && opcodes.back() == opcodes.front() + opcodes.size() - 1)
        return Hex(opcodes.front()) + "-" + Hex(opcodes.back());
    return parts.join(" ");
}

struct Entry {
    QString form;
    std::vector<std::uint8_t> opcodes;  // the one the listing names first
};

// One entry per instruction form, in the order of its first opcode; the opcode listed first
// is one that the listing writes with a mnemonic, where there is one.
std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    for (unsigned value = 0; value < 256; ++value) {
        const auto op = static_cast<std::uint8_t>(value);
        const QString form = FormText(op);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.form == form; });
        if (it == entries.end()) {
            entries.push_back({form, {op}});
            continue;
        }
        if (ListingMnemonic(it->opcodes.front()).empty() && !ListingMnemonic(op).empty())
            it->opcodes.insert(it->opcodes.begin(), op);
        else
            it->opcodes.push_back(op);
    }
    return entries;
}

}  // namespace

InstructionReference::InstructionReference(QWidget* parent) : QDialog(parent) {
    setWindowTitle("TAVIO 命令一覧");
    setAccessibleName("命令一覧");

    auto* label = new QLabel("検索(&S):", this);
    m_filter = new QLineEdit(this);
    m_filter->setClearButtonEnabled(true);
    m_filter->setPlaceholderText("命令、オペコード、レジスタ、フラグ、動作の言葉");
    m_filter->setAccessibleName("命令の検索");
    m_filter->setToolTip("入力した文字を含む命令だけを表示します");
    label->setBuddy(m_filter);
    connect(m_filter, &QLineEdit::textChanged, this, &InstructionReference::SetFilter);
    // Enter in the search box goes to the first entry shown.
    connect(m_filter, &QLineEdit::returnPressed, this, [this] {
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            if (m_list->topLevelItem(i)->isHidden()) continue;
            m_list->setCurrentItem(m_list->topLevelItem(i));
            m_list->setFocus();
            return;
        }
    });

    m_list = new QTreeWidget(this);
    m_list->setColumnCount(kColumns);
    m_list->setHeaderLabels({"命令", "オペコード", "バイト", "フェーズ", "フラグ"});
    m_list->setAccessibleName("命令の一覧");
    m_list->setAccessibleDescription(
        "命令ごとにオペコード、バイト数、フェーズ、変えるフラグ。子の行は各フェーズの動作");
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->setUniformRowHeights(true);

    m_count = new QLabel(this);
    m_count->setAccessibleName("表示している命令の数");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText("閉じる");
    buttons->button(QDialogButtonBox::Close)->setAccessibleName("閉じる");
    // Enter belongs to the search box; Esc closes.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Close)->setDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* search = new QHBoxLayout;
    search->addWidget(label);
    search->addWidget(m_filter, 1);
    search->addWidget(m_count);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);

    Build();
    m_list->header()->resizeSections(QHeaderView::ResizeToContents);
    m_list->setColumnWidth(kInstruction, std::max(m_list->columnWidth(kInstruction), 160));
    resize(760, 560);
    m_filter->setFocus();
    SetFilter({});
}

void InstructionReference::Build() {
    for (const Entry& entry : Entries()) {
        const std::uint8_t op = entry.opcodes.front();
        const InstructionInfo info = Describe(op);
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(kInstruction, entry.form);
        item->setText(kOpcodes, OpcodeList(entry.opcodes));
        item->setText(kBytes, QString::number(info.bytes));
        item->setText(kPhases, QString("P0-P%1").arg(info.phases - 1));
        item->setText(kFlags, Flags(op));
        auto child = [item](const QString& text) {
            auto* row = new QTreeWidgetItem(item, {text});
            row->setFirstColumnSpanned(true);
        };
        child(Meaning(op));
        for (unsigned phase = 0; phase < info.phases; ++phase)
            child(QString("P%1  %2").arg(phase).arg(
                QString::fromStdString(PhaseReferenceText(op, phase))));
        QStringList silent;
        for (std::uint8_t other : entry.opcodes) {
            if (ListingMnemonic(other).empty()) silent << Hex(other);
        }
        if (!silent.isEmpty() && info.group != Group::Undefined)
            child(QString("%1 は %2 と同じ動作 (逆アセンブルでは命令名なし)")
                      .arg(silent.join(" "), Hex(op)));
    }
    m_list->expandAll();
}

void InstructionReference::SetFilter(const QString& text) {
    const QString wanted = text.trimmed();
    int shown = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        bool match = wanted.isEmpty();
        for (int c = 0; c < kColumns && !match; ++c)
            match = item->text(c).contains(wanted, Qt::CaseInsensitive);
        for (int k = 0; k < item->childCount() && !match; ++k)
            match = item->child(k)->text(0).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!match);
        shown += match;
    }
    m_count->setText(QString("%1 件").arg(shown));
}

int InstructionReference::VisibleCount() const {
    int shown = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        shown += !m_list->topLevelItem(i)->isHidden();
    return shown;
}

}  // namespace tavio::views
