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
#include "panel/a11y/accessibility.h"
#include "panel/a11y/announce.h"

namespace tavio::views {

namespace {

QString Hex(unsigned value) {
    return QString::fromLatin1(tavio::HexText(value & 0xFFu));
}

QString FormText(std::uint8_t op) {
    return QString::fromStdString(ExecutionForm(op));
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
    tavio::a11y::MarkLive(m_count);  // a screen reader speaks each new count once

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
        item->setText(kFlags, QString::fromStdString(FlagsText(op)));
        auto child = [item](const QString& text) {
            auto* row = new QTreeWidgetItem(item, {text});
            row->setFirstColumnSpanned(true);
        };
        child(QString::fromStdString(MeaningText(op)));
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
    tavio::a11y::LiveTextChanged(m_count);
}

int InstructionReference::VisibleCount() const {
    int shown = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        shown += !m_list->topLevelItem(i)->isHidden();
    return shown;
}

}  // namespace tavio::views
