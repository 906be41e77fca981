// Resource and control identifiers of the program.
#pragma once

inline constexpr int IDD_EMULATOR_DIALOG = 102;  // the front panel's layout
inline constexpr int IDR_MAINFRAME = 128;        // the program icon

// Grid cells: program area 1000 + address, data area 1256 + address (address 0..255).
inline constexpr int IDC_PROGRAM_CELL0 = 1000;
inline constexpr int IDC_DATA_CELL0 = 1256;

inline constexpr int IDC_PC = 1600;
inline constexpr int IDC_ACC = 1601;
inline constexpr int IDC_IX = 1602;
inline constexpr int IDC_MAR = 1603;
inline constexpr int IDC_IR = 1604;
inline constexpr int IDC_CF = 1605;
inline constexpr int IDC_VF = 1606;
inline constexpr int IDC_NF = 1607;
inline constexpr int IDC_ZF = 1608;
inline constexpr int IDC_SP = 1609;
inline constexpr int IDC_SI = 1610;
inline constexpr int IDC_SS = 1611;
inline constexpr int IDC_RESET = 1612;
inline constexpr int IDC_ALL_RESET = 1613;
inline constexpr int IDC_PHASE0 = 1614;  // IDC_PHASE0 + phase, phase 0..4
inline constexpr int IDC_PHASE1 = 1615;
inline constexpr int IDC_PHASE2 = 1616;
inline constexpr int IDC_PHASE3 = 1617;
inline constexpr int IDC_PHASE4 = 1618;
inline constexpr int IDC_CLKFRQ = 1619;
inline constexpr int IDC_OP = 1620;
inline constexpr int IDC_OPEN = 1621;
inline constexpr int IDC_SAVE = 1622;
inline constexpr int IDC_HIDE_DIALOGS = 1623;
inline constexpr int IDC_DISASSEMBLE = 1624;
inline constexpr int IDC_BREAK_ENABLE = 1625;
inline constexpr int IDC_BREAK_ADDRESS = 1626;
inline constexpr int IDC_FORCE_MAP_UPDATE = 1627;
inline constexpr int IDC_LIVE_LINE = 1628;  // the one-line label at 335, 280: what comes next
