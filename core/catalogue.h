// The catalogue: every code that a reader reports, with its English text (`tavio`) and its
// Japanese text (the panel, its windows, the browser edition), as data in one table.
//
// A reader returns a code with its arguments; a front end renders it here in its language.
// Each text is a pattern over the arguments:
//   {N}         argument N as it is (N is 0 to 9; a missing argument is empty)
//   {Nq}        argument N in double quotes with the escapes of QuoteText
//   {N?A|B}     A when argument N is not empty, B otherwise ("|B" may be left out)
//   {N=word?A|B}  A when argument N is `word`, B otherwise
// A and B are patterns themselves. The characters { | } stand for nothing else in a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavio {

enum class Language : std::uint8_t { English, Japanese };

// ---------------------------------------------------------------------------------------------
// The assembler.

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
    ListingIndexPastEnd,    // {index as written}: a listing line's index past 200
    TooManyDiagnostics,     // {count}: the assembly stopped here
    // Warnings.
    StoreIntoProgram,  // {operand as written with its value, the data-area form}
    MoreWarnings,      // {count}: warnings past the ones shown, counted in one closing line
};

enum class Severity : std::uint8_t { Error, Warning };

Severity SeverityOf(DiagnosticCode code);

// ---------------------------------------------------------------------------------------------
// The memory map reader: why a load stopped early.

enum class MapCode : std::uint8_t {
    None,             // {}: the load was complete
    NotLoading,       // {}: the stream given is not one to read from
    ReadError,        // {}: the stream failed while reading
    NegativeAddress,  // {}: an address line with a negative address
    AddressAbove,     // {the address in hexadecimal}: an address past 1FF
    AddressFarAbove,  // {}: an address too large to be shown
    LineLength,       // {the length in decimal}: a sequential line of 0, 1, 3 or 4 bytes
    LineTooLong,      // {}: a sequential line of more than 5 bytes
    PastEnd,          // {}: the sequential section goes on past index 1FF
};

// ---------------------------------------------------------------------------------------------
// The sentences that frame a code's text, so that every front end words a report alike.

enum class Phrase : std::uint8_t {
    Error,           // {}: the severity of a diagnostic
    Warning,         // {}
    DiagnosticLine,  // {line, column, severity, message, file name}
    MapStopped,      // {line, the reason's text, file name}: a malformed memory map
};

// ---------------------------------------------------------------------------------------------

struct MessageTexts {
    std::string_view name;  // the code's name, for machine-readable reports ("UndefinedName")
    std::string_view english;
    std::string_view japanese;

    std::string_view In(Language language) const {
        return language == Language::Japanese ? japanese : english;
    }
};

const MessageTexts& TextsOf(DiagnosticCode code);
const MessageTexts& TextsOf(MapCode code);
const MessageTexts& TextsOf(Phrase phrase);

// Every entry of the catalogue, diagnostics first, then the map codes, then the phrases.
const std::vector<const MessageTexts*>& AllTexts();

// The pattern with its arguments filled in. A pattern that is not well formed renders as far
// as it is.
std::string RenderPattern(std::string_view pattern, const std::vector<std::string>& arguments);
// Whether every brace of the pattern is closed, every argument number is a digit and nothing
// follows a condition's second branch.
bool IsWellFormedPattern(std::string_view pattern);

template <typename Code>
std::string Render(Code code, const std::vector<std::string>& arguments, Language language) {
    return RenderPattern(TextsOf(code).In(language), arguments);
}

}  // namespace tavio
