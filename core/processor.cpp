#include "core/processor.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/phases.h"

CProcessor theProcessor;

CProcessor::CProcessor()
    : m_IR(0),
      m_MAR(0),
      m_PC(0),
      m_IX(0),
      m_ACC(0),
      m_ZF(0),
      m_NF(0),
      m_VF(0),
      m_CF(0),
      m_shiftOut(0),
      m_halted(0),
      m_phase(0),
      m_memory{} {}

CProcessor::~CProcessor() = default;

void CProcessor::Reset(int clearMemory) {
    m_ACC = m_IX = m_IR = m_PC = m_MAR = 0;
    m_CF = m_VF = m_NF = m_ZF = 0;
    m_phase = 0;
    m_halted = 0;
    if (clearMemory) std::memset(m_memory, 0, sizeof m_memory);
}

void CProcessor::SetRegister(RegisterSelector selector, int value) {
    const auto v = static_cast<std::uint8_t>(value);
    switch (selector) {
        case SelectACC: m_ACC = v; break;
        case SelectIR: m_IR = v; break;
        case SelectIX: m_IX = v; break;
        case SelectMAR: m_MAR = v; break;
        case SelectPC: m_PC = v; break;
        case SelectCF: m_CF = v; break;
        case SelectNF: m_NF = v; break;
        case SelectVF: m_VF = v; break;
        case SelectZF: m_ZF = v; break;
    }
}

namespace {

using namespace tavio::phases;

void Nothing(CProcessor&) {}

using Row = std::array<CProcessor::PhaseRoutine, 256>;

template <std::size_t... Op>
constexpr Row MakeRowP2(std::index_sequence<Op...>) {
    return Row{&P2<SharedP2(Op), CProcessor>...};
}
template <std::size_t... Op>
constexpr Row MakeRowP3(std::index_sequence<Op...>) {
    return Row{&P3<SharedP3(Op), CProcessor>...};
}
template <std::size_t... Op>
constexpr Row MakeRowP4(std::index_sequence<Op...>) {
    return Row{&P4<SharedP4(Op), CProcessor>...};
}

constexpr Row Uniform(CProcessor::PhaseRoutine f) {
    Row row{};
    row.fill(f);
    return row;
}

constexpr Row kRowP0 = Uniform(&FetchAddress<CProcessor>);
constexpr Row kRowP1 = Uniform(&FetchOpcode<CProcessor>);
constexpr Row kRowP2 = MakeRowP2(std::make_index_sequence<256>{});
constexpr Row kRowP3 = MakeRowP3(std::make_index_sequence<256>{});
constexpr Row kRowP4 = MakeRowP4(std::make_index_sequence<256>{});
constexpr Row kRowNone = Uniform(&Nothing);

}  // namespace

namespace {

constexpr std::array<const CProcessor::PhaseRoutine*, 256> MakePhaseTable() {
    std::array<const CProcessor::PhaseRoutine*, 256> table{};
    table.fill(kRowNone.data());
    table[0] = kRowP0.data();
    table[1] = kRowP1.data();
    table[2] = kRowP2.data();
    table[3] = kRowP3.data();
    table[4] = kRowP4.data();
    return table;
}

}  // namespace

// Rows for every value of m_phase, so dispatch needs no range test: 5 and above do nothing.
constinit const std::array<const CProcessor::PhaseRoutine*, 256> CProcessor::kPhaseTable =
    MakePhaseTable();
