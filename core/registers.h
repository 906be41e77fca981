// The registers and flags, listed once: the panel's read and refresh, the CLI's `set` and state
// line, the step difference and the tests all walk this table instead of naming each field.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/processor.h"

namespace tavio {

struct RegisterInfo {
    std::string_view name;            // "PC", "ACC", "CF", ... as the panel and the CLI write it
    RegisterSelector selector;        // what SetRegister takes
    std::uint8_t CProcessor::*field;  // the field it names
    bool flag;                        // a flag holds 0 or 1, a register a byte
};

// In the order of the state line: PC MAR IR ACC IX CF VF NF ZF.
inline constexpr std::array<RegisterInfo, 9> kRegisters = {{
    {"PC", SelectPC, &CProcessor::m_PC, false},
    {"MAR", SelectMAR, &CProcessor::m_MAR, false},
    {"IR", SelectIR, &CProcessor::m_IR, false},
    {"ACC", SelectACC, &CProcessor::m_ACC, false},
    {"IX", SelectIX, &CProcessor::m_IX, false},
    {"CF", SelectCF, &CProcessor::m_CF, true},
    {"VF", SelectVF, &CProcessor::m_VF, true},
    {"NF", SelectNF, &CProcessor::m_NF, true},
    {"ZF", SelectZF, &CProcessor::m_ZF, true},
}};

// The entry named `name` (ASCII, any case), or nullptr.
constexpr const RegisterInfo* FindRegister(std::string_view name) {
    for (const RegisterInfo& r : kRegisters) {
        if (r.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = c == r.name[i];
        }
        if (same) return &r;
    }
    return nullptr;
}

}  // namespace tavio
