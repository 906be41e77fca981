#include "assembler_check.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/assembler.h"
#include "core/listing.h"

namespace tavio::testing {

namespace {

std::size_t LineCount(std::string_view source) {
    if (source.empty()) return 0;
    return static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) +
           (source.back() == '\n' ? 0 : 1);
}

// The bytes the listing's walk of memory covers, 00 elsewhere.
std::array<std::uint8_t, 512> Walked(const std::array<std::uint8_t, 512>& m) {
    std::array<std::uint8_t, 512> expected{};
    unsigned i = 0;
    while (i < 512 && m[i] != 0x0F) {
        const unsigned n = ListingLength(m[i]);
        for (unsigned k = 0; k < n && i + k < 512; ++k)
            expected[i + k] = m[i + k];
        i += n;
    }
    if (i < 512) expected[i] = 0x0F;
    return expected;
}

}  // namespace

std::string CheckAssemblerInput(std::string_view source) {
    const Assembly a = Assemble(source);
    const std::size_t lines = LineCount(source);

    // At most 100 errors, 100 warnings, the count of the warnings past them and the stop.
    if (a.diagnostics.size() > 2 * Assembler::kMaxDiagnostics + 2) return "too many diagnostics";
    for (std::size_t i = 0; i < a.diagnostics.size(); ++i) {
        const Diagnostic& d = a.diagnostics[i];
        if (d.line < 1 || d.line > lines) return "diagnostic outside the source's lines";
        if (d.column < 1) return "diagnostic without a column";
        if (DiagnosticText(d).empty()) return "diagnostic without a text";
        if (i > 0 && d.code != DiagnosticCode::TooManyDiagnostics &&
            d.code != DiagnosticCode::MoreWarnings) {
            const Diagnostic& p = a.diagnostics[i - 1];
            if (p.line > d.line || (p.line == d.line && p.column > d.column)) {
                return "diagnostics out of order";
            }
        }
    }
    for (unsigned i = 0; i < 512; ++i) {
        const SourcePlace& place = a.origin[i];
        if (place.line == 0 && a.image[i] != 0) return "a byte that no statement placed";
        if (place.line > lines) return "a byte from outside the source";
        if (place.line != 0 && place.column < 1) return "a byte without a column";
    }
    for (const Symbol& s : a.symbols) {
        if (s.line < 1 || s.line > lines) return "a symbol outside the source's lines";
        if (s.kind == Symbol::Kind::Label && (s.value != (s.index & 0xFF) || s.index > 0x1FF)) {
            return "a label whose value is not its offset";
        }
    }

    // Line by line the same as all at once.
    Assembler fed;
    std::string_view rest = source;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (!fed.AddLine(rest.substr(0, end)) || end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const Assembly b = fed.Finish();
    if (b.image != a.image || b.diagnostics.size() != a.diagnostics.size()) {
        return "fed line by line, the result differs";
    }

    // A clean result lists and assembles back to the bytes the walk covers.
    if (!a.HasErrors()) {
        const Assembly again = Assemble(DisassembleMemory(a.image.data()));
        if (!again.diagnostics.empty()) return "the listing of the result does not assemble";
        if (again.image != Walked(a.image)) return "the listing of the result gives other bytes";
    }
    return {};
}

}  // namespace tavio::testing
