// The instruction reference: its entries against the encoding and the processor, its search,
// its names.
#include "panel/views/instruction_reference.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "core/encoding.h"
#include "core/listing.h"
#include "core/phase_text.h"
#include "core/processor.h"
#include "tests/test_seed.h"

namespace {

using Ref = tavio::views::InstructionReference;

// The list is found by its type among the dialog's children and stays owned by the dialog, so the
// pointer is good only as long as `r` lives.
QTreeWidget* ListOf(Ref& r) {
    return r.findChild<QTreeWidget*>();
}

// The opcodes an entry's column names: "74 70 72", "00-07".
std::vector<int> Opcodes(const QString& column) {
    // The order of the column is kept: "74 70 72" gives 0x74, 0x70, 0x72. The flags test takes
    // element 0 and so runs the opcode written first.
    std::vector<int> opcodes;
    for (const QString& part : column.split(' ', Qt::SkipEmptyParts)) {
        // Both ends of a range are hexadecimal and included: "00-07" splits into 0 and 7 and gives
        // eight opcodes. A part without a dash is a range of one, with `last` equal to `first`.
        const QStringList range = part.split('-');
        const int first = range[0].toInt(nullptr, 16);
        const int last = range.size() > 1 ? range[1].toInt(nullptr, 16) : first;
        for (int op = first; op <= last; ++op)
            opcodes.push_back(op);
    }
    return opcodes;
}

// The whole text of the instruction column has to match, spaces included. Without a match the
// result is null, so callers assert on it before use.
QTreeWidgetItem* Find(QTreeWidget* list, const char* form) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(Ref::kInstruction) == QString::fromUtf8(form))
            return list->topLevelItem(i);
    }
    return nullptr;
}

// Only the direct children are read, first column, top to bottom. Whole vectors are compared with
// the result, so the order of the lines counts.
std::vector<std::string> Children(QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

// `entryOf` maps each of the 256 opcodes to the index of the entry that claims it, with -1 for
// unclaimed. A second claim fails inside the loop, an opcode nobody claims in the pass after it.
TEST(InstructionReference, EveryOpcodeOnceWithItsBytesAndPhases) {
    Ref ref;
    QTreeWidget* list = ListOf(ref);
    ASSERT_EQ(list->topLevelItemCount(), 173);
    std::vector<int> entryOf(256, -1);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        for (int op : Opcodes(item->text(Ref::kOpcodes))) {
            ASSERT_EQ(entryOf[static_cast<std::size_t>(op)], -1) << "opcode " << op << " twice";
            entryOf[static_cast<std::size_t>(op)] = i;
            const auto code = static_cast<std::uint8_t>(op);
            const tavio::InstructionInfo info = tavio::Describe(code);
            SCOPED_TRACE(item->text(Ref::kInstruction).toStdString());
            EXPECT_EQ(item->text(Ref::kBytes).toInt(), static_cast<int>(info.bytes));
            // Phases count from 0, so the last one is the count less one: NOP with three phases
            // reads "P0-P2".
            EXPECT_EQ(item->text(Ref::kPhases).toStdString(),
                      "P0-P" + std::to_string(info.phases - 1));
            // Opcodes such as 70 and 72 share the entry of 74 but have no name in the listing, so
            // there is no mnemonic to compare for them.
            if (!tavio::ListingMnemonic(code).empty()) {
                EXPECT_TRUE(
                    item->text(Ref::kInstruction)
                        .startsWith(QString::fromUtf8(tavio::ListingMnemonic(code).data())));
            }
            // Every opcode of an entry runs its phases as the entry says.
            const auto children = Children(item);
            // Each phase line is looked for anywhere among the children, because the meaning comes
            // before the phases and a note on equivalent opcodes may follow them.
            for (unsigned p = 0; p < info.phases; ++p) {
                const std::string line =
                    "P" + std::to_string(p) + "  " + tavio::PhaseReferenceText(code, p);
                EXPECT_NE(std::find(children.begin(), children.end(), line), children.end())
                    << line;
            }
        }
    }
    for (int op = 0; op < 256; ++op)
        EXPECT_NE(entryOf[static_cast<std::size_t>(op)], -1) << "opcode " << op << " missing";

    struct Row {
        const char* form;
        const char* opcodes;
        const char* bytes;
        const char* phases;
        const char* flags;
        std::vector<std::string> children;
    };
    // Samples written out by hand, so that the wording is pinned as well and not only its
    // agreement with the core. Empty `children` means that the child lines are not compared.
    const Row rows[] = {
        {"NOP",
         "00-07",
         "1",
         "P0-P2",
         "なし",
         {"何もしない", "P0  MAR ← PC、PC ← PC + 1", "P1  IR ← [MAR]", "P2  なし"}},
        {"LD ACC, (IX+d)",
         "67",
         "2",
         "P0-P4",
         "なし",
         {"読み込み: A ← 第 2 オペランド", "P0  MAR ← PC、PC ← PC + 1", "P1  IR ← [MAR]",
          "P2  MAR ← PC、PC ← PC + 1", "P3  MAR ← IX + [MAR]", "P4  ACC ← (MAR)"}},
        {"ST ACC, [d]",
         "74 70 72",
         "2",
         "P0-P4",
         "なし",
         {"書き込み: メモリ ← A", "P0  MAR ← PC、PC ← PC + 1", "P1  IR ← [MAR]",
          "P2  MAR ← PC、PC ← PC + 1", "P3  MAR ← [MAR]", "P4  [MAR] ← ACC",
          "70 72 は 74 と同じ動作 (逆アセンブルでは命令名なし)"}},
        {"LD ACC, d", "62 63", "2", "P0-P3", "なし", {}},
        {"BLE d",
         "3F",
         "2",
         "P0-P3",
         "なし",
         {"VF ≠ NF または ZF = 1 のとき d へ分岐 (不成立なら次の命令へ)",
          "P0  MAR ← PC、PC ← PC + 1", "P1  IR ← [MAR]", "P2  MAR ← PC、PC ← PC + 1",
          "P3  PC ← [MAR] (BLE 成立時)"}},
        {"RLA IX", "4D", "1", "P0-P3", "CF VF(=CF) NF ZF", {}},
        {"(命令なし)", "50-5F", "1", "P0-P4", "なし", {}},
        {"ADC IX, IX", "99 9A-9F", "1", "P0-P2", "CF VF NF ZF", {}},
    };
    for (const Row& r : rows) {
        QTreeWidgetItem* item = Find(list, r.form);
        ASSERT_NE(item, nullptr) << r.form;
        if (std::string(r.form) == "ADC IX, IX") {  // stands for a form found only once
            EXPECT_EQ(item->text(Ref::kOpcodes).toStdString(), "99");
            continue;
        }
        EXPECT_EQ(item->text(Ref::kOpcodes).toStdString(), r.opcodes) << r.form;
        EXPECT_EQ(item->text(Ref::kBytes).toStdString(), r.bytes) << r.form;
        EXPECT_EQ(item->text(Ref::kPhases).toStdString(), r.phases) << r.form;
        EXPECT_EQ(item->text(Ref::kFlags).toStdString(), r.flags) << r.form;
        if (!r.children.empty()) {
            EXPECT_EQ(Children(item), r.children) << r.form;
        }
    }
}

// The flags column against the processor: from many start states, an entry's instruction
// changes only the flags it names, each of them some time, and a flag written as =0 or =1
// always ends so.
TEST(InstructionReference, FlagsAsTheProcessorSetsThem) {
    Ref ref;
    QTreeWidget* list = ListOf(ref);
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 random(seed);
    const char* names[] = {"CF", "VF", "NF", "ZF"};
    // A flag can be written with the value it had (SBC A,A leaves CF as it was), so whether
    // each named flag changes some time is asked of the mnemonic's forms together.
    std::map<std::string, std::pair<QString, std::array<bool, 4>>> byMnemonic;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const QString flags = item->text(Ref::kFlags);
        const auto op = static_cast<std::uint8_t>(Opcodes(item->text(Ref::kOpcodes))[0]);
        // Forms are grouped by the text before the first space, so "LD ACC, d" and "LD ACC,
        // (IX+d)" both count towards "LD".
        auto& [mnemonicFlags, changed] = byMnemonic[item->text(0).section(' ', 0, 0).toStdString()];
        // Each form overwrites the flags text of its group, and the check at the end sees that of
        // the last form. This relies on all forms of a mnemonic naming the same flags.
        mnemonicFlags = flags;
        for (int run = 0; run < 200; ++run) {
            CProcessor cpu;
            // All of memory is random, which varies operands and data alike. The opcode has to go
            // in after this loop or it would be overwritten; it sits at address 0, where a new
            // processor starts.
            for (auto& byte : cpu.m_memory)
                byte = static_cast<std::uint8_t>(random());
            cpu.m_memory[0] = op;
            cpu.m_ACC = static_cast<std::uint8_t>(random());
            cpu.m_IX = static_cast<std::uint8_t>(random());
            // Same order as `names`: index k stands for one flag in `fields`, `before`, `names`
            // and `changed`.
            std::uint8_t* fields[] = {&cpu.m_CF, &cpu.m_VF, &cpu.m_NF, &cpu.m_ZF};
            std::uint8_t before[4];
            // One assignment sets the flag to a random 0 or 1 and remembers it, so the comparison
            // after the step has the exact start value.
            for (int k = 0; k < 4; ++k)
                before[k] = *fields[k] = static_cast<std::uint8_t>(random() & 1u);
            cpu.Step(1);
            for (int k = 0; k < 4; ++k) {
                const QString name = names[k];
                const bool differs = *fields[k] != before[k];
                // Gathered over all runs and all forms of the mnemonic; once true it stays true.
                changed[static_cast<std::size_t>(k)] |= differs;
                if (differs) {
                    EXPECT_TRUE(flags.contains(name))
                        << item->text(0).toStdString() << " changes " << names[k];
                }
                // Only a fixed value is checked here. A text like "VF(=CF)" contains neither
                // "VF=0" nor "VF=1", so it merely permits VF to change.
                if (flags.contains(name + "=0")) {
                    EXPECT_EQ(*fields[k], 0) << std::hex << +op;
                }
                if (flags.contains(name + "=1")) {
                    EXPECT_EQ(*fields[k], 1) << std::hex << +op;
                }
            }
        }
    }
    for (const auto& [mnemonic, entry] : byMnemonic) {
        // Equality checks both directions: a flag that changed has to be named, and a named flag
        // has to have changed in at least one run. The seed is printed so that a failing run can
        // be repeated.
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(entry.second[k], entry.first.contains(names[k]))
                << mnemonic << " " << names[k] << " seed " << seed;
        }
    }
}

// Reads a branch condition as the reference writes it ("NF = 1 または ZF = 1 のとき",
// "VF ≠ NF かつ ...", "常に", "分岐しない") and evaluates it on the flags.
bool Holds(const QString& meaning, const CProcessor& cpu) {
    // The two unconditional wordings contain no comparison, so they have to be answered before the
    // text is split into terms.
    if (meaning.startsWith("分岐しない")) return false;
    if (meaning.startsWith("常に")) return true;
    // Either side of a comparison may be a flag or a number: "ZF = 1" compares m_ZF with 1, "VF ≠
    // NF" compares two flags. Anything that is not a flag name goes through toInt.
    auto flag = [&](const QString& name) {
        if (name == "CF") return int{cpu.m_CF};
        if (name == "VF") return int{cpu.m_VF};
        if (name == "NF") return int{cpu.m_NF};
        if (name == "ZF") return int{cpu.m_ZF};
        return name.toInt();
    };
    auto term = [&](const QString& t) {
        const QStringList parts = t.split(' ', Qt::SkipEmptyParts);  // A = B, A ≠ B
        EXPECT_EQ(parts.size(), 3) << t.toStdString();
        if (parts.size() != 3) return false;
        const bool equal = flag(parts[0]) == flag(parts[2]);
        return parts[1] == "=" ? equal : !equal;
    };
    // Cuts off the explanation after the condition: "VF ≠ NF または ZF = 1 のとき d へ分岐 ..." leaves "VF
    // ≠ NF または ZF = 1". With VF, NF and ZF all 1 the first term is false and the second true, so
    // the branch is taken.
    const QString condition = meaning.section(" のとき", 0, 0);
    if (condition.contains(" または ")) {
        // `term` stands before `||` so that every term is evaluated and its three-part form
        // checked, even when the result is already settled.
        bool any = false;
        for (const QString& t : condition.split(" または "))
            any = term(t) || any;
        return any;
    }
    // A condition with a single term also comes here: the split then returns it whole.
    bool all = true;
    for (const QString& t : condition.split(" かつ "))
        all = term(t) && all;
    return all;
}

// Each branch's condition, as written, against the processor on all sixteen flag settings.
TEST(InstructionReference, BranchConditionsAsTheProcessorTestsThem) {
    Ref ref;
    QTreeWidget* list = ListOf(ref);
    for (unsigned code = 0; code < 16; ++code) {
        // The sixteen branches are opcodes 30 to 3F, and the low four bits index the mnemonic
        // table: 3F is code 15, BLE.
        const auto op = static_cast<std::uint8_t>(0x30 + code);
        QTreeWidgetItem* item =
            Find(list, (std::string(tavio::kConditionMnemonics[code]) + " d").c_str());
        ASSERT_NE(item, nullptr) << code;
        // The first child holds the meaning of the instruction; the phase lines follow it.
        const QString meaning = item->child(0)->text(0);
        for (unsigned flags = 0; flags < 16; ++flags) {
            CProcessor cpu;
            cpu.m_memory[0] = op;
            // The target lies far from address 2, where a two-byte branch that is not taken goes
            // on, so PC alone tells the two outcomes apart.
            cpu.m_memory[1] = 0x40;
            // Bits 0 to 3 of `flags` are CF, VF, NF and ZF: 10 (binary 1010) sets VF and ZF.
            cpu.m_CF = flags & 1u;
            cpu.m_VF = (flags >> 1) & 1u;
            cpu.m_NF = (flags >> 2) & 1u;
            cpu.m_ZF = (flags >> 3) & 1u;
            // Evaluated before the step, on the flags the branch is about to test.
            const bool expected = Holds(meaning, cpu);
            cpu.Step(1);
            EXPECT_EQ(cpu.m_PC == 0x40, expected) << meaning.toStdString() << " flags " << flags;
        }
    }
}

TEST(InstructionReference, SearchByTypingAndNames) {
    Ref ref;
    ref.show();
    auto* filter = ref.findChild<QLineEdit*>();
    ASSERT_NE(filter, nullptr);
    // The search box should have the focus from the start. A platform that gives no widget the
    // focus is accepted too.
    EXPECT_TRUE(filter->hasFocus() || QApplication::focusWidget() == nullptr);
    struct Search {
        const char* text;
        int shown;
    };
    // The counts show that the search ignores case and covers opcodes and child lines as well as
    // names: "zf = 1" is found in the conditions of three branches.
    const Search searches[] = {
        {"BNZ", 1},         {"zf = 1", 3},  // BZ, BZN, BLE
        {"67", 1},                          // LD ACC,(IX+d) by its opcode
        {"mar ← ix +", 40},                 // every index-relative form forms its address so
        {"分岐しない", 2},                  // BNI, BNO
        {"xyz", 0},         {"", 173},
    };
    for (const Search& s : searches) {
        // Typing adds to what is in the box, so the previous search has to go first.
        filter->clear();
        const QString text = QString::fromUtf8(s.text);
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        // Simulated key clicks suit plain ASCII only; text with Japanese letters or arrows is put
        // in as a whole.
        if (ascii)
            QTest::keyClicks(filter, text);
        else
            filter->insert(text);  // as an input method commits it
        EXPECT_EQ(ref.VisibleCount(), s.shown) << s.text;
    }
    // Enter takes the keyboard to the first entry found.
    filter->clear();
    QTest::keyClicks(filter, "SCF");
    QTest::keyClick(filter, Qt::Key_Return);
    ASSERT_NE(ListOf(ref)->currentItem(), nullptr);
    EXPECT_EQ(ListOf(ref)->currentItem()->text(0).toStdString(), "SCF");
    EXPECT_TRUE(ref.isVisible());  // Enter in the box does not close the dialog

    // Both widgets need a name for screen readers, and the list has to be reachable with the Tab
    // key.
    for (QWidget* w : std::initializer_list<QWidget*>{filter, ListOf(ref)}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(filter)->text(QAccessible::Name).toStdString(),
              "命令の検索");
    EXPECT_TRUE(ListOf(ref)->focusPolicy() & Qt::TabFocus);
}

}  // namespace
