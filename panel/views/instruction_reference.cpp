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

#include "panel/a11y/accessibility.h"
#include "panel/a11y/announce.h"
#include "panel/views/reference_text.h"

namespace tavio::views {

InstructionReference::InstructionReference(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kReferenceTitle);
    setAccessibleName(kReferenceName);

    auto* label = new QLabel("検索(&S):", this);
    m_filter = new QLineEdit(this);
    m_filter->setClearButtonEnabled(true);
    m_filter->setPlaceholderText(kReferenceSearchHint);
    m_filter->setAccessibleName(kReferenceSearchName);
    m_filter->setToolTip(kReferenceSearchTip);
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
    QStringList headers;
    for (const char* header : kReferenceColumns)
        headers << header;
    m_list->setHeaderLabels(headers);
    m_list->setAccessibleName(kReferenceListName);
    m_list->setAccessibleDescription(kReferenceListDescription);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->setUniformRowHeights(true);

    m_count = new QLabel(this);
    m_count->setAccessibleName(kReferenceCountName);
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
    for (const ReferenceEntry& entry : ReferenceEntries()) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(kInstruction, QString::fromStdString(entry.form));
        item->setText(kOpcodes, QString::fromStdString(entry.opcodes));
        item->setText(kBytes, QString::number(entry.bytes));
        item->setText(kPhases, QString::fromStdString(entry.phases));
        item->setText(kFlags, QString::fromStdString(entry.flags));
        for (const std::string& line : entry.lines) {
            auto* row = new QTreeWidgetItem(item, {QString::fromStdString(line)});
            row->setFirstColumnSpanned(true);
        }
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
    m_count->setText(QString::fromStdString(ReferenceCountText(shown)));
    tavio::a11y::LiveTextChanged(m_count);
}

int InstructionReference::VisibleCount() const {
    int shown = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        shown += !m_list->topLevelItem(i)->isHidden();
    return shown;
}

}  // namespace tavio::views
