#include "panel/views/reference_text.h"

#include <algorithm>

#include "core/encoding.h"
#include "core/listing.h"
#include "core/phase_text.h"
#include "core/text.h"

namespace tavio {

namespace {

// "00-07", "62 63", "74 70 72": the first opcode, then the others in order; runs of three or
// more as a range.
std::string OpcodeList(const std::vector<std::uint8_t>& opcodes) {
    std::vector<std::string> parts;
    parts.push_back(HexText(opcodes.front()));
    for (std::size_t i = 1; i < opcodes.size();) {
        std::size_t j = i;
        while (j + 1 < opcodes.size() && opcodes[j + 1] == opcodes[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts.push_back(HexText(opcodes[i]) + "-" + HexText(opcodes[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k)
                parts.push_back(HexText(opcodes[k]));
        }
        i = j + 1;
    }
    // A whole run from the first opcode reads as one range.
    if (opcodes.size() >= 3 && opcodes.back() == opcodes.front() + opcodes.size() - 1)
        return HexText(opcodes.front()) + "-" + HexText(opcodes.back());
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

}  // namespace

std::string ReferenceCountText(int shown) {
    return std::to_string(shown) + " 件";
}

std::vector<ReferenceEntry> ReferenceEntries() {
    struct Form {
        std::string form;
        std::vector<std::uint8_t> opcodes;
    };
    std::vector<Form> forms;
    for (unsigned value = 0; value < 256; ++value) {
        const auto op = static_cast<std::uint8_t>(value);
        const std::string form = ExecutionForm(op);
        auto it =
            std::find_if(forms.begin(), forms.end(), [&](const Form& f) { return f.form == form; });
        if (it == forms.end()) {
            forms.push_back({form, {op}});
            continue;
        }
        if (ListingMnemonic(it->opcodes.front()).empty() && !ListingMnemonic(op).empty())
            it->opcodes.insert(it->opcodes.begin(), op);
        else
            it->opcodes.push_back(op);
    }
    std::vector<ReferenceEntry> entries;
    for (const Form& f : forms) {
        const std::uint8_t op = f.opcodes.front();
        const InstructionInfo info = Describe(op);
        ReferenceEntry entry;
        entry.form = f.form;
        entry.opcodes = OpcodeList(f.opcodes);
        entry.bytes = info.bytes;
        entry.phases = "P0-P" + std::to_string(info.phases - 1);
        entry.flags = FlagsText(op);
        entry.lines.push_back(MeaningText(op));
        for (unsigned phase = 0; phase < info.phases; ++phase)
            entry.lines.push_back("P" + std::to_string(phase) + "  " +
                                  PhaseReferenceText(op, phase));
        std::string silent;
        for (const std::uint8_t other : f.opcodes) {
            if (ListingMnemonic(other).empty())
                silent += (silent.empty() ? "" : " ") + HexText(other);
        }
        if (!silent.empty() && info.group != Group::Undefined)
            entry.lines.push_back(silent + " は " + HexText(op) +
                                  " と同じ動作 (逆アセンブルでは命令名なし)");
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tavio
