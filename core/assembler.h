// The assembler: TAVIO notation to the 512-byte memory, with where each byte came from.
//
// One statement a line: [LABEL:] [MNEMONIC [OPERANDS]] [; comment], or NAME EQU expr. Numbers
// are hexadecimal (7F, 0x7F, 7FH); a label's value is its offset within its area, and it
// knows the area. A line of the disassembly listing (address, colon, the bytes, the
// instruction) places the bytes it shows at its address, after checking that the instruction
// text can stand for them; so a listing assembles back to the memory it was made from.
//
// Nothing is rendered as text here: a front end gets each diagnostic as a code with its
// arguments and words it in its own language from the catalogue (core/catalogue.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.h"
#include "core/encoding.h"
#include "core/text.h"

namespace tavio {

// The directives of the notation, as the assembler reads them (any case) and the editors
// highlight them.
inline constexpr std::array<std::string_view, 4> kDirectiveNames = {"ORG", "DB", "DS", "EQU"};

struct Diagnostic {
    std::uint32_t line = 0;    // from 1
    std::uint32_t column = 0;  // in characters (code points) from 1; a byte-order mark is none
    std::uint32_t length = 0;  // in characters; 0 points between two characters
    DiagnosticCode code = DiagnosticCode::BadCharacter;
    std::vector<std::string> arguments;
};

// The text of a diagnostic in `language`, without position or severity, from the catalogue.
std::string DiagnosticText(const Diagnostic& diagnostic, Language language = Language::English);

// Where a memory byte came from; line 0 for a byte no statement placed.
struct SourcePlace {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct Symbol {
    enum class Kind : std::uint8_t { Label, Equ };
    std::string name;  // as first written
    Kind kind = Kind::Label;
    std::uint8_t value = 0;   // a label's offset within its area; an EQU's byte
    Area area = Area::None;   // Program or Data for a label, None for an EQU
    std::uint16_t index = 0;  // a label's memory index (000-1FF)
    bool valid = true;        // false for an EQU whose value is in error
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct Assembly {
    std::array<std::uint8_t, 512> image{};
    std::array<SourcePlace, 512> origin{};
    std::vector<Symbol> symbols;          // labels and EQU names, in the order of their definitions
    std::vector<Diagnostic> diagnostics;  // by line and column; the stop note last

    std::size_t ErrorCount() const;
    bool HasErrors() const { return ErrorCount() != 0; }
};

// Fed one line at a time, so that a reader never holds more than one line of the source.
class Assembler {
  public:
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr std::size_t kMaxLines = std::size_t{1} << 20;
    static constexpr std::size_t kMaxDiagnostics = 100;

    Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;
    ~Assembler();

    // The next line without its LF; one CR at its end is dropped, and a UTF-8 byte-order mark
    // at the start of the first line. Returns false once the assembly has stopped (a line
    // longer than kMaxLineBytes, more than kMaxLines lines, or kMaxDiagnostics errors): the
    // reader can stop reading. Warnings never stop it.
    bool AddLine(std::string_view line);

    // Resolves the names and returns the result. Call once.
    Assembly Finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A whole source text: lines end with LF or CR LF.
Assembly Assemble(std::string_view source);

}  // namespace tavio
