// The instruction reference (F1 in the source window): every instruction with its opcodes,
// its length, its phases and what each phase does, and the flags it sets, searchable.
//
// The list is built from the instruction encoding (Describe, the operand forms, the listing's
// mnemonics) and the phase words of phase_text; only the one-line meaning of each operation
// and the flag rules are written here. Opcodes that execute alike share an entry.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace tavio::views {

class InstructionReference : public QDialog {
  public:
    // Columns of the list; each entry's children are its meaning, its phases and notes.
    enum Column { kInstruction, kOpcodes, kBytes, kPhases, kFlags, kColumns };

    explicit InstructionReference(QWidget* parent = nullptr);

    // Shows only the entries whose text (any column, any phase) holds `text`, ignoring case;
    // all of them for an empty text. The filter box calls it as the user types.
    void SetFilter(const QString& text);
    // Entries shown now.
    int VisibleCount() const;

  private:
    void Build();

    QLineEdit* m_filter = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
};

}  // namespace tavio::views
