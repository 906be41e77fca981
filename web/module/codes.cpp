/*
 * Maps a diagnostic code to a fixed text spelled like its enumerator, by one switch that keeps no
 * state, so calls may come in any order and the pointers returned are to string literals, which
 * last for the whole run and must not be freed.
 */
#include "web/module/json.h"

namespace tavio::web {

// Every code is named here: -Wswitch-enum makes a new code a compile error until it is.
const char* DiagnosticCodeName(DiagnosticCode code) {
    using C = DiagnosticCode;
    // The match is on the enumerator, not its number, so reordering the enum leaves the texts as
    // they are. Each text is a separate literal, though: renaming an enumerator changes the result
    // only if the string beside it is edited too.
    switch (code) {
        case C::LineTooLong: return "LineTooLong";
        case C::SourceTooLong: return "SourceTooLong";
        case C::BadCharacter: return "BadCharacter";
        case C::BadNumber: return "BadNumber";
        case C::InvalidLabel: return "InvalidLabel";
        case C::LabelIsNumber: return "LabelIsNumber";
        case C::LabelIsRegister: return "LabelIsRegister";
        case C::LabelIsMnemonic: return "LabelIsMnemonic";
        case C::LabelIsDirective: return "LabelIsDirective";
        case C::DuplicateName: return "DuplicateName";
        case C::UndefinedName: return "UndefinedName";
        case C::CircularEqu: return "CircularEqu";
        case C::ValueOutOfRange: return "ValueOutOfRange";
        case C::UnknownMnemonic: return "UnknownMnemonic";
        case C::ExpectedRegister: return "ExpectedRegister";
        case C::ExpectedComma: return "ExpectedComma";
        case C::ExpectedOperand: return "ExpectedOperand";
        case C::ExpectedValue: return "ExpectedValue";
        case C::ExpectedClose: return "ExpectedClose";
        case C::ExpectedPlus: return "ExpectedPlus";
        case C::UnexpectedText: return "UnexpectedText";
        case C::NoOperands: return "NoOperands";
        case C::RegisterNotValue: return "RegisterNotValue";
        case C::StoreToValue: return "StoreToValue";
        case C::StoreToRegister: return "StoreToRegister";
        case C::LabelNotFirst: return "LabelNotFirst";
        case C::LabelInDataArea: return "LabelInDataArea";
        case C::LabelInProgramArea: return "LabelInProgramArea";
        case C::LabelInDirective: return "LabelInDirective";
        case C::NotYetKnown: return "NotYetKnown";
        case C::EquWithoutName: return "EquWithoutName";
        case C::Overlap: return "Overlap";
        case C::Straddle: return "Straddle";
        case C::PastEnd: return "PastEnd";
        case C::LabelPastEnd: return "LabelPastEnd";
        case C::ListingMismatch: return "ListingMismatch";
        case C::ListingMissingByte: return "ListingMissingByte";
        case C::ListingNotInstruction: return "ListingNotInstruction";
        case C::TooManyDiagnostics: return "TooManyDiagnostics";
        case C::StoreIntoProgram: return "StoreIntoProgram";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum. The empty
    // text, rather than a null pointer, lets the result still become a std::string_view, as
    // Json::String() takes; without this return, running off the end would be undefined behaviour.
    return "";
}

}  // namespace tavio::web
