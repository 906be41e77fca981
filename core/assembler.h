// The assembler: TAVIO notation to the 512-byte memory, with where each byte came from.
//
// One statement a line: [LABEL:] [MNEMONIC [OPERANDS]] [; comment], or NAME EQU expr. Numbers
// are hexadecimal (7F, 0x7F, 7FH); a label's value is its offset within its area, and it
// knows the area. A line of the disassembly listing (address, colon, the bytes, the
// instruction) places the bytes it shows at its address, after checking that the instruction
// text can stand for them; so a listing assembles back to the memory it was made from.
//
// Nothing is rendered as text here except the English messages of DiagnosticText: a front end
// gets each diagnostic as a code with its arguments and words it in its own language.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"

namespace tavio {

// What went wrong, and the arguments each code carries (all text; numbers as hexadecimal
// digits, indices with three digits, lines in decimal).
enum class DiagnosticCode : std::uint8_t {
    // Errors.
    LineTooLong,            // {limit in bytes}: nothing after this line is read
    SourceTooLong,          // {limit in lines}: nothing from this line on is read
    BadCharacter,           // {the character}
    BadNumber,              // {text}: starts with a digit but is no number
    InvalidLabel,           // {name}: does not start with a letter or _
    LabelIsNumber,          // {name, value}: the name reads as a number (BEEF, AH, FFH)
    LabelIsRegister,        // {name}
    LabelIsMnemonic,        // {name}
    LabelIsDirective,       // {name}
    DuplicateName,          // {name, line of the first definition}
    UndefinedName,          // {name}
    CircularEqu,            // {name}: its EQU depends on itself
    ValueOutOfRange,        // {value, range}: range "00-FF", "000-1FF" or "000-200"
    UnknownMnemonic,        // {word}
    ExpectedRegister,       // {mnemonic, found}: ACC or IX expected; found is "" at the line's end
    ExpectedComma,          // {found}
    ExpectedOperand,        // {mnemonic, found}: ACC, IX, d, [d], (d), [IX+d] or (IX+d)
    ExpectedValue,          // {found}
    ExpectedClose,          // {the closing bracket, found}
    ExpectedPlus,           // {found}: after IX inside brackets
    UnexpectedText,         // {text}: after a complete statement
    NoOperands,             // {mnemonic}
    RegisterNotValue,       // {register}
    StoreToValue,           // {}: ST with an immediate operand
    StoreToRegister,        // {register}
    LabelNotFirst,          // {name}: a label after + or -
    LabelInDataArea,        // {name, index, operand, mnemonic}: operand "[ ]" or "branch"
    LabelInProgramArea,     // {name, index, operand, mnemonic}: operand "( )"
    LabelInDirective,       // {directive, name}: ORG and DS take numbers and EQU names
    NotYetKnown,            // {directive, name}: ORG and DS need names defined above them
    EquWithoutName,         // {}
    Overlap,                // {index, line that placed it first}
    Straddle,               // {index}: starts in the program area and does not end before 100
    PastEnd,                // {index}: the first index past 1FF that the statement reaches
    LabelPastEnd,           // {name}
    ListingMismatch,        // {the bytes, the instruction text}
    ListingMissingByte,     // {opcode}
    ListingNotInstruction,  // {word}: a directive after a listing line's bytes
    TooManyDiagnostics,     // {count}: the assembly stopped here
    // Warnings.
    StoreIntoProgram,  // {operand as written with its value, the data-area form}
};

enum class Severity : std::uint8_t { Error, Warning };

Severity SeverityOf(DiagnosticCode code);

struct Diagnostic {
    std::uint32_t line = 0;    // from 1
    std::uint32_t column = 0;  // in characters (code points) from 1; a byte-order mark is none
    std::uint32_t length = 0;  // in characters; 0 points between two characters
    DiagnosticCode code = DiagnosticCode::BadCharacter;
    std::vector<std::string> arguments;
};

// The English text of a diagnostic, without position or severity.
std::string DiagnosticText(const Diagnostic& diagnostic);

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
    // longer than kMaxLineBytes, more than kMaxLines lines, or kMaxDiagnostics reached): the
    // reader can stop reading.
    bool AddLine(std::string_view line);

    // Resolves the names and returns the result. Call once.
    Assembly Finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A whole source text: lines end with LF or CR LF.
Assembly Assemble(std::string_view source);

// The code point at text[i] and its length in bytes (at least 1). An invalid or cut UTF-8
// sequence gives kInvalidCodePoint and length 1.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
std::size_t DecodeCodePoint(std::string_view text, std::size_t i, char32_t& codePoint);

// Text from outside (a file name, a line of a file) in a message. Printable is valid UTF-8
// without control characters (C0, DEL, C1) and without the invisible formatting and direction
// marks (U+00AD, U+200B-200F, U+2028-202E, U+2060-206F, U+FEFF) that could disguise the text.
// The one rule and implementation for every message of the core and the command line.

// Whether EscapeText leaves the text as it is.
bool IsPrintableText(std::string_view text);
// The text as it is when printable, otherwise QuoteText(text). Never cut.
std::string EscapeText(std::string_view text);
// Always in double quotes, with C escapes: \n \r \t \\ \" and \xHH for each byte of an
// invalid sequence or an unprintable character.
std::string QuoteText(std::string_view text);
// The escapes of QuoteText appended to out, without the quotes; \\ and \" only when `quotes`.
void AppendEscapedText(std::string& out, std::string_view text, bool quotes);

}  // namespace tavio
