#include "core/assembler.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/listing.h"

namespace tavio {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::uint32_t kMemorySize = 512;
constexpr std::uint32_t kDataStart = 0x100;
// Values are exact up to this magnitude; a longer number reads as it (and is out of range).
constexpr std::int64_t kSaturated = std::int64_t{1} << 40;

// ---------------------------------------------------------------------------------------------
// Reserved words: registers, mnemonics and directives, all of at most three letters.

enum class Reserved : std::uint8_t {
    None,
    Register,   // value: the register bit
    Control,    // value: the opcode it assembles to
    Branch,     // value: the opcode
    Shift,      // value: the shift code
    Operation,  // value: the group (LD and 8 to F)
    Store,      // ST
    Org,
    Db,
    Ds,
    Equ,
};

struct ReservedWord {
    std::uint32_t key;
    Reserved kind;
    std::uint8_t value;
};

constexpr std::uint32_t KeyOf(std::string_view upper) {
    std::uint32_t key = 0;
    for (const char c : upper)
        key = (key << 8) | static_cast<unsigned char>(c);
    return key;
}

constexpr std::size_t kReservedCount = 6 + 16 + 8 + 9 + 1 + 2 + 4;

constexpr std::array<ReservedWord, kReservedCount> kReservedWords = [] {
    std::array<ReservedWord, kReservedCount> words{};
    std::size_t n = 0;
    const auto add = [&](std::string_view name, Reserved kind, unsigned value) {
        words[n++] = {KeyOf(name), kind, static_cast<std::uint8_t>(value)};
    };
    // Groups 0 to 2: bit 3 picks the instruction; HLT is written as 0F, the others with the
    // ignored bits 0.
    for (const unsigned op : {0x00u, 0x0Fu, 0x10u, 0x18u, 0x20u, 0x28u})
        add(Describe(static_cast<std::uint8_t>(op)).mnemonic, Reserved::Control, op);
    for (unsigned code = 0; code < 16; ++code)
        add(kConditionMnemonics[code], Reserved::Branch, 0x30 + code);
    for (unsigned code = 0; code < 8; ++code)
        add(kShiftMnemonics[code], Reserved::Shift, code);
    for (unsigned group = 6; group < 16; ++group) {
        if (group != static_cast<unsigned>(Group::ST)) {
            add(kOperationMnemonics[group], Reserved::Operation, group);
        }
    }
    add(kOperationMnemonics[static_cast<unsigned>(Group::ST)], Reserved::Store, 7);
    add(kRegisterNames[0], Reserved::Register, 0);
    add(kRegisterNames[1], Reserved::Register, 1);
    add(kDirectiveNames[0], Reserved::Org, 0);
    add(kDirectiveNames[1], Reserved::Db, 0);
    add(kDirectiveNames[2], Reserved::Ds, 0);
    add(kDirectiveNames[3], Reserved::Equ, 0);
    return words;
}();

// The reserved words in an open-addressed table, so that a word is found in a probe or two.
constexpr std::size_t kSlots = 128;

constexpr std::size_t SlotOf(std::uint32_t key) {
    return static_cast<std::size_t>((key * 2654435761u) >> 25);
}

constexpr std::array<ReservedWord, kSlots> kReservedTable = [] {
    std::array<ReservedWord, kSlots> table{};
    for (const ReservedWord& word : kReservedWords) {
        std::size_t slot = SlotOf(word.key);
        while (table[slot].key != 0)
            slot = (slot + 1) % kSlots;
        table[slot] = word;
    }
    return table;
}();

ReservedWord Lookup(std::string_view word) {
    if (word.empty() || word.size() > 3) return {0, Reserved::None, 0};
    std::uint32_t key = 0;
    for (const char c : word)
        key = (key << 8) | static_cast<unsigned char>(AsciiUpper(c));
    for (std::size_t slot = SlotOf(key); kReservedTable[slot].key != 0;
         slot = (slot + 1) % kSlots) {
        if (kReservedTable[slot].key == key) return kReservedTable[slot];
    }
    return {0, Reserved::None, 0};
}

// ---------------------------------------------------------------------------------------------
// Characters and numbers.

constexpr int HexValue(char c) {
    return HexDigitValue(static_cast<unsigned char>(c));
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
}

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// In the decoded line a character that is neither ASCII nor one of the full-width forms read
// as ASCII stands as this byte (one column, like the character it replaces).
constexpr char kOther = '\x80';

// The full-width forms an input method types, read as their ASCII forms.
char FromFullWidth(char32_t cp) {
    const char ascii = AsciiOfFullWidth(cp);
    return ascii != 0 ? ascii : kOther;
}

bool AllHex(std::string_view digits) {
    if (digits.empty()) return false;
    for (const char c : digits) {
        if (HexValue(c) < 0) return false;
    }
    return true;
}

// A number in one of its forms: 7F, 0x7F, 7FH (any case, leading zeros allowed).
bool ReadNumber(std::string_view word, std::int64_t& value) {
    std::string_view digits = word;
    if (word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        digits = word.substr(2);
    } else if (word.size() >= 2 && (word.back() == 'H' || word.back() == 'h')) {
        digits = word.substr(0, word.size() - 1);
    }
    if (!AllHex(digits)) return false;
    value = 0;
    for (const char c : digits)
        value = std::min(value * 16 + HexValue(c), kSaturated);
    return true;
}

std::string Hex(std::int64_t value, int digits) {
    if (value >= kSaturated) return "more than FFFFFFFFFF";
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    std::string text = negative ? "-" : "";
    AppendHex(text, magnitude, digits);
    return text;
}

std::string Hex2(std::int64_t value) {
    return Hex(value, 2);
}

// A value in a message, written so that it reads as a number: a leading 0 before a first digit
// A-F ("0ACC", where "ACC" would read as the register).
std::string ValueText(std::int64_t value, int digits) {
    std::string text = Hex(value, digits);
    const std::size_t first = text.starts_with('-') ? 1 : 0;
    if (first < text.size() && text[first] >= 'A' && text[first] <= 'F') text.insert(first, "0");
    return text;
}
std::string Hex3(std::int64_t value) {
    return Hex(value, 3);
}

// A set of opcodes, for the encodings a listing line's text can stand for.
struct OpcodeSet {
    std::array<std::uint64_t, 4> bits{};
    void Add(unsigned op) { bits[op >> 6] |= std::uint64_t{1} << (op & 63u); }
    bool Has(unsigned op) const { return (bits[op >> 6] >> (op & 63u)) & 1u; }
};

// ---------------------------------------------------------------------------------------------

enum class TokenKind : std::uint8_t { End, Word, Punct, Bad };

struct Token {
    TokenKind kind = TokenKind::End;
    std::uint32_t start = 0;  // index into the decoded line: the column is start + 1
    std::uint32_t length = 0;
    char punct = 0;
};

struct Term {
    std::int64_t value = 0;        // a number
    std::uint32_t symbol = kNone;  // or a name
    std::uint32_t column = 0;
    std::uint32_t length = 0;
    bool negative = false;
};

struct Expr {
    std::uint32_t first = 0;  // into the terms
    std::uint32_t count = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t length = 0;
};

// A byte whose value comes from an expression, resolved once every name is known.
struct Fill {
    std::uint32_t expr;
    std::uint16_t index;
    std::uint8_t opcode;   // the instruction the byte belongs to
    bool operand;          // an instruction's second byte (checked for its area), not DB
    std::uint32_t column;  // the whole operand, for the area messages
    std::uint32_t length;
};

// A listing line's instruction text, checked against the bytes it shows.
struct ListingCheck {
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t length;
    std::uint8_t bytes[2];
    std::uint8_t shown;
    std::uint32_t expr;  // the operand value, or kNone
    OpcodeSet candidates;
    std::string text;
};

enum class SymbolKind : std::uint8_t { Undefined, Label, Equ };
enum class EvalState : std::uint8_t { Pending, Evaluating, Done, Failed };

struct SymbolEntry {
    std::string name;
    SymbolKind kind = SymbolKind::Undefined;
    EvalState state = EvalState::Pending;
    std::uint8_t value = 0;
    std::uint16_t index = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t length = 0;
    std::uint32_t expr = kNone;  // an EQU's value
};

// The value of an expression: its number and the label it starts with, if any.
struct Value {
    bool ok = false;
    std::int64_t number = 0;
    std::uint32_t label = kNone;
};

// An operand as read: its mode and, unless it is a register, its expression.
struct Operand {
    OperandMode mode = OperandMode::RegisterACC;
    std::uint32_t expr = kNone;
    std::uint32_t column = 0;
    std::uint32_t length = 0;
};

// An instruction as read, for a listing line: the opcodes it can be and its value.
struct Instruction {
    OpcodeSet candidates;
    std::uint32_t expr = kNone;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Assembler::State {
    Assembly result;
    std::vector<std::uint32_t> owner = std::vector<std::uint32_t>(kMemorySize, 0);
    std::vector<Term> terms;
    std::vector<Expr> exprs;
    std::vector<Fill> fills;
    std::vector<ListingCheck> checks;
    std::vector<SymbolEntry> symbols;
    std::vector<std::uint32_t> defined;  // symbols in the order of their definitions
    std::unordered_map<std::string, std::uint32_t> names =
        std::unordered_map<std::string, std::uint32_t>(1024);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> evalStack;
    std::string key;

    std::uint32_t line = 0;
    std::uint32_t position = 0;
    bool ended = false;    // a line too long: nothing more is read
    bool stopped = false;  // too many diagnostics
    std::uint32_t stopLine = 0;
    std::uint32_t stopColumn = 0;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    std::size_t moreWarnings = 0;  // warnings past the kMaxDiagnostics shown
    std::uint32_t moreLine = 0;    // where the first of them was
    std::uint32_t moreColumn = 0;
    bool finished = false;

    // The line being read: as given, and decoded to one byte per character.
    std::string_view raw;
    std::string text;
    std::uint32_t pos = 0;
    std::uint32_t lastEnd = 0;  // the end of the last token read

    // ---- diagnostics

    // Errors stop the assembly once kMaxDiagnostics of them are reported; warnings never do:
    // past kMaxDiagnostics of them they are only counted, for one closing line.
    void Report(std::uint32_t atLine, std::uint32_t column, std::uint32_t length,
                DiagnosticCode code, std::vector<std::string> arguments = {}) {
        if (stopped) return;
        if (SeverityOf(code) == Severity::Warning) {
            if (warnings == kMaxDiagnostics) {
                if (moreWarnings++ == 0) {
                    moreLine = atLine;
                    moreColumn = column;
                }
                return;
            }
            ++warnings;
        } else {
            if (errors == kMaxDiagnostics) {
                stopped = true;
                stopLine = atLine;
                stopColumn = column;
                return;
            }
            ++errors;
        }
        result.diagnostics.push_back({atLine, column, length, code, std::move(arguments)});
    }
    void Report(const Token& t, DiagnosticCode code, std::vector<std::string> arguments = {}) {
        Report(line, t.start + 1, t.length, code, std::move(arguments));
    }

    // ---- the decoded line

    void Decode(std::string_view rawLine) {
        // What follows a ';' is a comment and is not read; the byte never occurs inside a
        // UTF-8 sequence. (A full-width one is found once decoded.)
        raw = rawLine.substr(0, rawLine.find(';'));
        std::size_t ascii = 0;
        while (ascii < raw.size() && static_cast<unsigned char>(raw[ascii]) < 0x80)
            ++ascii;
        text.assign(raw.data(), ascii);
        for (std::size_t i = ascii; i < raw.size();) {
            const auto c = static_cast<unsigned char>(raw[i]);
            if (c < 0x80) {
                text += static_cast<char>(c);
                ++i;
                continue;
            }
            char32_t cp;
            i += DecodeCodePoint(raw, i, cp);
            text += FromFullWidth(cp);
        }
        pos = 0;
        lastEnd = 0;
    }

    // Characters of the line as it was given, for messages: from index (0 for the first
    // character) on, count of them.
    std::string OriginalText(std::uint32_t index, std::uint32_t count) const {
        const auto skip = [this](std::size_t i, std::uint32_t n) {
            for (; n > 0 && i < raw.size(); --n) {
                char32_t cp;
                i += DecodeCodePoint(raw, i, cp);
            }
            return i;
        };
        const std::size_t begin = skip(0, index);
        return std::string(raw.substr(begin, skip(begin, count) - begin));
    }
    std::string OriginalCharacter(std::uint32_t index) const { return OriginalText(index, 1); }

    std::string_view TextOf(const Token& t) const {
        return std::string_view(text).substr(t.start, t.length);
    }

    // What a message shows of a token: "" at the end of the line.
    std::string Found(const Token& t) const {
        if (t.kind == TokenKind::End) return {};
        if (t.kind == TokenKind::Bad) return OriginalCharacter(t.start);
        return std::string(TextOf(t));
    }

    void SkipBlanks() {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
    }

    Token Next() {
        SkipBlanks();
        Token t;
        t.start = pos;
        if (pos == text.size() || text[pos] == ';') return t;
        const char c = text[pos];
        if (IsWordChar(c)) {
            t.kind = TokenKind::Word;
            while (pos < text.size() && IsWordChar(text[pos]))
                ++pos;
        } else {
            switch (c) {
                case ',':
                case ':':
                case '(':
                case ')':
                case '[':
                case ']':
                case '+':
                case '-':
                    t.kind = TokenKind::Punct;
                    t.punct = c;
                    break;
                default: t.kind = TokenKind::Bad; break;
            }
            ++pos;
        }
        t.length = pos - t.start;
        lastEnd = pos;
        return t;
    }

    Token Peek() {
        const std::uint32_t savedPos = pos;
        const std::uint32_t savedEnd = lastEnd;
        const Token t = Next();
        pos = savedPos;
        lastEnd = savedEnd;
        return t;
    }

    void Unread(const Token& t) { pos = t.start; }

    static bool IsPunct(const Token& t, char c) {
        return t.kind == TokenKind::Punct && t.punct == c;
    }

    // A token that is not what was expected: a bad character is reported as such.
    void Unexpected(const Token& t, DiagnosticCode code, std::vector<std::string> arguments) {
        if (t.kind == TokenKind::Bad) {
            Report(t, DiagnosticCode::BadCharacter, {Found(t)});
        } else {
            Report(t, code, std::move(arguments));
        }
    }

    // The rest of the line from t up to a comment, without blanks at its end.
    Token RestFrom(const Token& t) const {
        Token rest = t;
        std::uint32_t end = t.start;
        while (end < text.size() && text[end] != ';')
            ++end;
        while (end > t.start && IsBlank(text[end - 1]))
            --end;
        rest.length = end - t.start;
        return rest;
    }

    bool ExpectEnd() {
        const Token t = Next();
        if (t.kind == TokenKind::End) return true;
        if (t.kind == TokenKind::Bad) {
            Report(t, DiagnosticCode::BadCharacter, {Found(t)});
        } else {
            const Token rest = RestFrom(t);
            Report(rest, DiagnosticCode::UnexpectedText, {OriginalText(rest.start, rest.length)});
        }
        return false;
    }

    // ---- names

    std::uint32_t Intern(const Token& t) {
        const std::string_view name = TextOf(t);
        key.assign(name);
        for (char& c : key)
            c = AsciiUpper(c);
        const auto found = names.find(key);
        if (found != names.end()) return found->second;
        const auto id = static_cast<std::uint32_t>(symbols.size());
        SymbolEntry entry;
        entry.name.assign(name);
        symbols.push_back(std::move(entry));
        names.emplace(key, id);
        return id;
    }

    // Whether a word may name a label or an EQU; reports why not.
    bool CheckName(const Token& t) {
        const std::string_view name = TextOf(t);
        std::int64_t value;
        const bool number = ReadNumber(name, value);
        if (IsDigit(name[0]) && !number) {
            Report(t, DiagnosticCode::InvalidLabel, {std::string(name)});
            return false;
        }
        switch (Lookup(name).kind) {
            case Reserved::None: break;
            case Reserved::Register:
                Report(t, DiagnosticCode::LabelIsRegister, {std::string(name)});
                return false;
            case Reserved::Control:
            case Reserved::Branch:
            case Reserved::Shift:
            case Reserved::Operation:
            case Reserved::Store:
                Report(t, DiagnosticCode::LabelIsMnemonic, {std::string(name)});
                return false;
            case Reserved::Org:
            case Reserved::Db:
            case Reserved::Ds:
            case Reserved::Equ:
                Report(t, DiagnosticCode::LabelIsDirective, {std::string(name)});
                return false;
        }
        if (number) {
            Report(t, DiagnosticCode::LabelIsNumber, {std::string(name), Hex2(value)});
            return false;
        }
        return true;
    }

    // Defines a label or an EQU name; false when it cannot be.
    std::uint32_t Define(const Token& t, SymbolKind kind) {
        if (!CheckName(t)) return kNone;
        const std::uint32_t id = Intern(t);
        SymbolEntry& s = symbols[id];
        if (s.kind != SymbolKind::Undefined) {
            Report(t, DiagnosticCode::DuplicateName,
                   {std::string(TextOf(t)), std::to_string(s.line)});
            return kNone;
        }
        s.kind = kind;
        s.name.assign(TextOf(t));
        s.line = line;
        s.column = t.start + 1;
        s.length = t.length;
        defined.push_back(id);
        return id;
    }

    void DefineLabel(const Token& t, std::uint32_t at) {
        if (at >= kMemorySize) {
            if (CheckName(t)) Report(t, DiagnosticCode::LabelPastEnd, {std::string(TextOf(t))});
            return;
        }
        const std::uint32_t id = Define(t, SymbolKind::Label);
        if (id == kNone) return;
        symbols[id].index = static_cast<std::uint16_t>(at);
        symbols[id].value = static_cast<std::uint8_t>(at & 0xFF);
        symbols[id].state = EvalState::Done;
    }

    // ---- expressions

    // One term from t: a number or a name. False (reported) otherwise.
    bool ReadTerm(const Token& t, bool negative) {
        if (t.kind != TokenKind::Word) {
            Unexpected(t, DiagnosticCode::ExpectedValue, {Found(t)});
            return false;
        }
        const std::string_view word = TextOf(t);
        Term term;
        term.column = t.start + 1;
        term.length = t.length;
        term.negative = negative;
        if (Lookup(word).kind == Reserved::Register) {
            Report(t, DiagnosticCode::RegisterNotValue, {std::string(word)});
            return false;
        }
        if (!ReadNumber(word, term.value)) {
            if (IsDigit(word[0])) {
                Report(t, DiagnosticCode::BadNumber, {std::string(word)});
                return false;
            }
            term.symbol = Intern(t);
        }
        terms.push_back(term);
        return true;
    }

    // expr: term { (+|-) term }. Returns the expression's index, or kNone (reported).
    std::uint32_t ReadExpr() {
        Expr e;
        e.first = static_cast<std::uint32_t>(terms.size());
        e.line = line;
        const Token first = Next();
        e.column = first.start + 1;
        if (!ReadTerm(first, false)) return kNone;
        for (;;) {
            const Token op = Peek();
            if (!IsPunct(op, '+') && !IsPunct(op, '-')) break;
            Next();
            if (!ReadTerm(Next(), op.punct == '-')) return kNone;
        }
        e.count = static_cast<std::uint32_t>(terms.size()) - e.first;
        e.length = lastEnd - first.start;
        exprs.push_back(e);
        return static_cast<std::uint32_t>(exprs.size() - 1);
    }

    // ACC or IX: the register bit, or -1 (reported).
    int ReadRegister(std::string_view mnemonic) {
        const Token t = Next();
        if (t.kind == TokenKind::Word) {
            const ReservedWord r = Lookup(TextOf(t));
            if (r.kind == Reserved::Register) return r.value;
        }
        Unexpected(t, DiagnosticCode::ExpectedRegister, {std::string(mnemonic), Found(t)});
        return -1;
    }

    bool ReadComma() {
        const Token t = Next();
        if (IsPunct(t, ',')) return true;
        Unexpected(t, DiagnosticCode::ExpectedComma, {Found(t)});
        return false;
    }

    // The operand mode written with this text around d (a register form has no d), from the
    // encoding's table of operand forms; the first of equal forms (mode 2 of 2 and 3).
    static OperandMode ModeWritten(std::string_view before, std::string_view after) {
        for (unsigned m = 0; m < kOperandForms.size(); ++m) {
            const OperandForm& form = kOperandForms[m];
            if (EqualsIgnoringCase(form.before, before) && form.after == after) {
                return static_cast<OperandMode>(m);
            }
        }
        return OperandMode::Immediate;
    }

    // The second operand of LD, ST and the arithmetic: a register, d, [d], (d), [IX+d] or
    // (IX+d).
    bool ReadOperand(std::string_view mnemonic, Operand& operand) {
        const Token t = Next();
        operand.column = t.start + 1;
        if (t.kind == TokenKind::Word) {
            const ReservedWord r = Lookup(TextOf(t));
            if (r.kind == Reserved::Register) {
                operand.mode = ModeWritten(TextOf(t), {});
                operand.length = t.length;
                return true;
            }
        }
        if (IsPunct(t, '[') || IsPunct(t, '(')) {
            const bool data = t.punct == '(';
            const char close = data ? ')' : ']';
            bool indexed = false;
            const Token inner = Peek();
            if (inner.kind == TokenKind::Word && Lookup(TextOf(inner)).kind == Reserved::Register &&
                Lookup(TextOf(inner)).value == 1) {
                Next();
                const Token plus = Next();
                if (!IsPunct(plus, '+')) {
                    Unexpected(plus, DiagnosticCode::ExpectedPlus, {Found(plus)});
                    return false;
                }
                indexed = true;
            }
            operand.expr = ReadExpr();
            if (operand.expr == kNone) return false;
            const Token end = Next();
            if (!IsPunct(end, close)) {
                Unexpected(end, DiagnosticCode::ExpectedClose, {std::string(1, close), Found(end)});
                return false;
            }
            const std::string_view before[2][2] = {{"[", "("}, {"[IX+", "(IX+"}};
            operand.mode = ModeWritten(before[indexed][data], std::string_view(&close, 1));
            operand.length = lastEnd - t.start;
            return true;
        }
        if (t.kind != TokenKind::Word) {
            Unexpected(t, DiagnosticCode::ExpectedOperand, {std::string(mnemonic), Found(t)});
            return false;
        }
        Unread(t);
        operand.expr = ReadExpr();
        if (operand.expr == kNone) return false;
        operand.mode = ModeWritten({}, {});
        operand.length = lastEnd - t.start;
        return true;
    }

    // ---- evaluation

    std::uint32_t exprLine = 0;  // the line of the expression being evaluated
    // While the source is still being read (ORG and DS) only the names defined above count;
    // the first one that is not is kept here.
    bool unknown = false;
    std::string unknownName;

    // A term's value. A label may only start an expression.
    bool TermValue(const Term& term, std::uint32_t k, bool now, std::int64_t& value,
                   std::uint32_t& label) {
        if (term.symbol == kNone) {
            value = term.value;
            return true;
        }
        const SymbolEntry& s = symbols[term.symbol];
        switch (s.kind) {
            case SymbolKind::Undefined:
                if (now) {
                    if (!unknown) unknownName = s.name;
                    unknown = true;
                } else {
                    Report(exprLine, term.column, term.length, DiagnosticCode::UndefinedName,
                           {s.name});
                }
                return false;
            case SymbolKind::Label:
                if (k > 0) {
                    Report(exprLine, term.column, term.length, DiagnosticCode::LabelNotFirst,
                           {s.name});
                    return false;
                }
                value = s.value;
                label = term.symbol;
                return true;
            case SymbolKind::Equ:
                if (s.state != EvalState::Done) return false;
                value = s.value;
                return true;
        }
        return false;
    }

    // Sums the terms of e; every EQU it names must have been evaluated.
    Value Sum(const Expr& e, bool now) {
        Value v;
        v.ok = true;
        exprLine = e.line;
        for (std::uint32_t k = 0; k < e.count; ++k) {
            const Term& term = terms[e.first + k];
            std::int64_t value = 0;
            if (!TermValue(term, k, now, value, v.label)) {
                v.ok = false;
                return v;
            }
            v.number += term.negative ? -value : value;
            v.number = std::clamp(v.number, -kSaturated, kSaturated);
        }
        return v;
    }

    // Evaluates an EQU and the EQUs it depends on, without recursion (a chain of any length
    // costs no stack). False when its value is in error or, while reading, not known yet.
    bool EvaluateEqu(std::uint32_t id, bool now) {
        if (symbols[id].state == EvalState::Done) return true;
        if (symbols[id].state == EvalState::Failed) return false;
        evalStack.clear();
        evalStack.emplace_back(id, 0);
        symbols[id].state = EvalState::Evaluating;
        while (!evalStack.empty() && !unknown) {
            const std::uint32_t current = evalStack.back().first;
            const Expr& e = exprs[symbols[current].expr];
            std::uint32_t descend = kNone;
            for (std::uint32_t k = evalStack.back().second; k < e.count; ++k) {
                evalStack.back().second = k;
                const std::uint32_t dep = terms[e.first + k].symbol;
                if (dep == kNone || symbols[dep].kind != SymbolKind::Equ) continue;
                if (symbols[dep].state == EvalState::Pending) {
                    descend = dep;
                    break;
                }
                if (symbols[dep].state == EvalState::Evaluating) {
                    // A cycle: reported once, where the name that closes it is defined.
                    const SymbolEntry& d = symbols[dep];
                    Report(d.line, d.column, d.length, DiagnosticCode::CircularEqu, {d.name});
                    symbols[current].state = EvalState::Failed;
                    break;
                }
            }
            if (descend != kNone) {
                symbols[descend].state = EvalState::Evaluating;
                evalStack.emplace_back(descend, 0);
                continue;
            }
            SymbolEntry& s = symbols[current];
            if (s.state == EvalState::Evaluating) {
                const Expr& se = exprs[s.expr];
                const Value v = Sum(se, now);
                if (unknown) break;
                const bool ok = v.ok && v.number >= 0 && v.number <= 0xFF;
                if (v.ok && !ok) {
                    Report(se.line, se.column, se.length, DiagnosticCode::ValueOutOfRange,
                           {ValueText(v.number, 2), "00-FF"});
                }
                s.state = ok ? EvalState::Done : EvalState::Failed;
                s.value = ok ? static_cast<std::uint8_t>(v.number) : 0;
            }
            evalStack.pop_back();
        }
        if (unknown) {
            // Not known yet is not final: what was being evaluated is tried again later.
            for (const auto& entry : evalStack)
                symbols[entry.first].state = EvalState::Pending;
            evalStack.clear();
            return false;
        }
        return symbols[id].state == EvalState::Done;
    }

    // The value of an expression, with the EQUs it names evaluated first.
    Value Evaluate(std::uint32_t exprId, bool now) {
        const Expr& e = exprs[exprId];
        for (std::uint32_t k = 0; k < e.count; ++k) {
            const std::uint32_t dep = terms[e.first + k].symbol;
            if (dep != kNone && symbols[dep].kind == SymbolKind::Equ && !EvaluateEqu(dep, now)) {
                return {};
            }
        }
        return Sum(e, now);
    }

    // ORG and DS: a value needed while reading, from numbers and the EQU names above.
    bool EvaluateNow(std::uint32_t exprId, std::string_view directive, std::int64_t max,
                     std::string_view range, std::int64_t& value) {
        const Expr& e = exprs[exprId];
        for (std::uint32_t k = 0; k < e.count; ++k) {
            const Term& term = terms[e.first + k];
            if (term.symbol != kNone && symbols[term.symbol].kind == SymbolKind::Label) {
                Report(line, term.column, term.length, DiagnosticCode::LabelInDirective,
                       {std::string(directive), symbols[term.symbol].name});
                return false;
            }
        }
        unknown = false;
        unknownName.clear();
        const Value v = Evaluate(exprId, true);
        if (unknown) {
            unknown = false;
            Report(line, e.column, e.length, DiagnosticCode::NotYetKnown,
                   {std::string(directive), unknownName});
            return false;
        }
        if (!v.ok) return false;
        if (v.number < 0 || v.number > max) {
            Report(line, e.column, e.length, DiagnosticCode::ValueOutOfRange,
                   {ValueText(v.number, 3), std::string(range)});
            return false;
        }
        value = v.number;
        return true;
    }

    // ---- placing bytes

    // Claims size bytes from start for this line; reports and claims nothing when they do not
    // fit. An ordinary statement must not run from the program area into the data area.
    bool Claim(std::uint32_t start, std::uint32_t size, bool ordinary, const Token& from) {
        Token span = from;
        span.length = std::max(lastEnd, from.start + from.length) - from.start;
        if (ordinary && start < kDataStart && start + size > kDataStart) {
            Report(span, DiagnosticCode::Straddle, {Hex3(start)});
            return false;
        }
        if (start + size > kMemorySize) {
            Report(span, DiagnosticCode::PastEnd, {Hex3(std::max(start, kMemorySize))});
            return false;
        }
        for (std::uint32_t i = start; i < start + size; ++i) {
            if (owner[i] != 0) {
                Report(span, DiagnosticCode::Overlap, {Hex3(i), std::to_string(owner[i])});
                return false;
            }
        }
        for (std::uint32_t i = start; i < start + size; ++i)
            owner[i] = line;
        return true;
    }

    void Place(std::uint32_t index, std::uint8_t value, std::uint32_t column) {
        result.image[index] = value;
        result.origin[index] = {line, column};
    }

    // ---- statements

    void Instruction1(const Token& mnemonic, std::uint8_t opcode) {
        const std::uint32_t start = position;
        position += 1;
        if (Claim(start, 1, true, mnemonic)) Place(start, opcode, mnemonic.start + 1);
    }

    void Instruction2(const Token& mnemonic, std::uint8_t opcode, const Operand& operand) {
        const std::uint32_t start = position;
        position += 2;
        if (!Claim(start, 2, true, mnemonic)) return;
        Place(start, opcode, mnemonic.start + 1);
        Place(start + 1, 0, exprs[operand.expr].column);
        fills.push_back({operand.expr, static_cast<std::uint16_t>(start + 1), opcode, true,
                         operand.column, operand.length});
    }

    // LD, ST and the arithmetic: REG, operand.
    void RegisterPair(const Token& mnemonic, const ReservedWord& r) {
        const std::string_view name = TextOf(mnemonic);
        const bool store = r.kind == Reserved::Store;
        const int reg = ReadRegister(name);
        if (reg < 0 || !ReadComma()) {
            position += 2;
            return;
        }
        Operand operand;
        if (!ReadOperand(name, operand)) {
            position += 2;
            return;
        }
        if (store && KindOf(operand.mode) == OperandKind::Register) {
            Report(line, operand.column, operand.length, DiagnosticCode::StoreToRegister,
                   {std::string(kRegisterNames[static_cast<unsigned>(operand.mode)])});
            position += 2;
            return;
        }
        if (store && KindOf(operand.mode) == OperandKind::Immediate) {
            Report(line, operand.column, operand.length, DiagnosticCode::StoreToValue);
            position += 2;
            return;
        }
        if (!ExpectEnd()) {
            position += FormOf(operand.mode).bytes;
            return;
        }
        const auto opcode = static_cast<std::uint8_t>(
            r.value * 16u + static_cast<unsigned>(reg) * 8u + static_cast<unsigned>(operand.mode));
        if (FormOf(operand.mode).bytes == 1) {
            Instruction1(mnemonic, opcode);
        } else {
            Instruction2(mnemonic, opcode, operand);
        }
    }

    // A statement from its first word; returns where a label on its line points.
    std::uint32_t Statement(const Token& t) {
        const std::uint32_t here = position;
        if (t.kind == TokenKind::End) return here;
        if (t.kind != TokenKind::Word) {
            if (t.kind == TokenKind::Bad) {
                Report(t, DiagnosticCode::BadCharacter, {Found(t)});
            } else {
                Report(t, DiagnosticCode::UnknownMnemonic, {Found(t)});
            }
            return here;
        }
        const std::string_view word = TextOf(t);
        const ReservedWord r = Lookup(word);
        switch (r.kind) {
            case Reserved::None:
            case Reserved::Register:
                Report(t, DiagnosticCode::UnknownMnemonic, {std::string(word)});
                return here;
            case Reserved::Control: {
                const Token next = Next();
                if (next.kind != TokenKind::End) {
                    Report(RestFrom(next), DiagnosticCode::NoOperands, {std::string(word)});
                    position += 1;
                    return here;
                }
                Instruction1(t, r.value);
                return here;
            }
            case Reserved::Branch: {
                Operand operand;
                operand.column = Peek().start + 1;
                operand.expr = ReadExpr();
                if (operand.expr == kNone || !ExpectEnd()) {
                    position += 2;
                    return here;
                }
                operand.length = exprs[operand.expr].length;
                Instruction2(t, r.value, operand);
                return here;
            }
            case Reserved::Shift: {
                const int reg = ReadRegister(word);
                if (reg < 0 || !ExpectEnd()) {
                    position += 1;
                    return here;
                }
                Instruction1(t, static_cast<std::uint8_t>(0x40u + static_cast<unsigned>(reg) * 8u +
                                                          r.value));
                return here;
            }
            case Reserved::Operation:
            case Reserved::Store: RegisterPair(t, r); return here;
            case Reserved::Org: {
                const std::uint32_t e = ReadExpr();
                std::int64_t value;
                if (e == kNone || !ExpectEnd() ||
                    !EvaluateNow(e, "ORG", kMemorySize - 1, "000-1FF", value)) {
                    return here;
                }
                position = static_cast<std::uint32_t>(value);
                return position;
            }
            case Reserved::Ds: {
                const std::uint32_t e = ReadExpr();
                std::int64_t value;
                if (e == kNone || !ExpectEnd() ||
                    !EvaluateNow(e, "DS", kMemorySize, "000-200", value)) {
                    return here;
                }
                const auto size = static_cast<std::uint32_t>(value);
                position += size;
                if (size > 0 && Claim(here, size, true, t)) {
                    for (std::uint32_t i = 0; i < size; ++i)
                        Place(here + i, 0, t.start + 1);
                }
                return here;
            }
            case Reserved::Db: {
                const std::uint32_t first = static_cast<std::uint32_t>(exprs.size());
                for (;;) {
                    if (ReadExpr() == kNone) return here;
                    const Token sep = Next();
                    if (sep.kind == TokenKind::End) break;
                    if (!IsPunct(sep, ',')) {
                        Unexpected(sep, DiagnosticCode::ExpectedComma, {Found(sep)});
                        return here;
                    }
                }
                const auto count = static_cast<std::uint32_t>(exprs.size()) - first;
                position += count;
                if (!Claim(here, count, true, t)) return here;
                for (std::uint32_t k = 0; k < count; ++k) {
                    const Expr& e = exprs[first + k];
                    Place(here + k, 0, e.column);
                    fills.push_back({first + k, static_cast<std::uint16_t>(here + k), 0, false,
                                     e.column, e.length});
                }
                return here;
            }
            case Reserved::Equ: Report(t, DiagnosticCode::EquWithoutName); return here;
        }
        return here;
    }

    void Equ(const Token& name) {
        const std::uint32_t e = ReadExpr();
        if (e == kNone || !ExpectEnd()) return;
        const std::uint32_t id = Define(name, SymbolKind::Equ);
        if (id != kNone) symbols[id].expr = e;
    }

    // ---- listing lines

    // Two hexadecimal digits standing alone, as the listing writes a byte.
    bool ListingByte(const Token& t, std::uint8_t& value) const {
        if (t.kind != TokenKind::Word || t.length != 2) return false;
        const int high = HexValue(text[t.start]);
        const int low = HexValue(text[t.start + 1]);
        if (high < 0 || low < 0) return false;
        value = static_cast<std::uint8_t>(high * 16 + low);
        return true;
    }

    // The instruction text after a listing line's bytes: the opcodes it can stand for.
    bool ListingText(const Token& t, Instruction& instruction) {
        const std::string_view word = TextOf(t);
        const ReservedWord r = t.kind == TokenKind::Word ? Lookup(word) : ReservedWord{};
        switch (r.kind) {
            case Reserved::None:
                if (t.kind == TokenKind::Bad) {
                    Report(t, DiagnosticCode::BadCharacter, {Found(t)});
                } else {
                    Report(t, DiagnosticCode::UnknownMnemonic, {Found(t)});
                }
                return false;
            case Reserved::Org:
            case Reserved::Db:
            case Reserved::Ds:
            case Reserved::Equ:
                Report(t, DiagnosticCode::ListingNotInstruction, {std::string(word)});
                return false;
            case Reserved::Control:
                if (!ExpectEnd()) return false;
                for (unsigned op = r.value & 0xF8u; op <= (r.value | 7u); ++op)
                    instruction.candidates.Add(op);
                return true;
            case Reserved::Branch:
                instruction.expr = ReadExpr();
                if (instruction.expr == kNone || !ExpectEnd()) return false;
                instruction.candidates.Add(r.value);
                return true;
            case Reserved::Shift: {
                const int reg = ReadRegister(word);
                if (reg < 0 || !ExpectEnd()) return false;
                instruction.candidates.Add(0x40u + static_cast<unsigned>(reg) * 8u + r.value);
                return true;
            }
            case Reserved::Register:
            case Reserved::Operation:
            case Reserved::Store: {
                // Without a mnemonic the text is the register form of group 5 or of a store
                // in modes 0 to 3.
                const bool bare = r.kind == Reserved::Register;
                if (bare) Unread(t);
                const int reg = ReadRegister(word);
                Operand operand;
                if (reg < 0 || !ReadComma() || !ReadOperand(word, operand) || !ExpectEnd()) {
                    return false;
                }
                instruction.expr = operand.expr;
                const auto mode = static_cast<unsigned>(operand.mode);
                const unsigned base = static_cast<unsigned>(reg) * 8u;
                std::array<unsigned, 2> modes = {mode, mode};
                if (KindOf(operand.mode) == OperandKind::Immediate) modes = {2, 3};
                for (const unsigned m : modes) {
                    if (bare) {
                        instruction.candidates.Add(0x50u + base + m);
                        if (m < 4) instruction.candidates.Add(0x70u + base + m);
                    } else if (r.kind == Reserved::Operation || m >= 4) {
                        instruction.candidates.Add(r.value * 16u + base + m);
                    }
                }
                return true;
            }
        }
        return false;
    }

    // The instruction text as a message shows it: blanks reduced, none before a comma.
    std::string Squeezed(const Token& from) const {
        const Token rest = RestFrom(from);
        std::string out;
        for (std::uint32_t i = rest.start; i < rest.start + rest.length; ++i) {
            const char c = text[i];
            if (IsBlank(c)) {
                if (!out.empty() && out.back() != ' ') out += ' ';
                continue;
            }
            if (c == ',' && !out.empty() && out.back() == ' ') out.pop_back();
            out += c;
        }
        return out;
    }

    // A listing line whose index lies past the end of memory: written as the listing writes it
    // (the index, a blank, the colon, an opcode of two digits), it is reported as such rather
    // than as a label that reads as a number. True when it was.
    bool IndexPastTheEnd(const Token& address) {
        const Token op = Peek();
        if (address.start + address.length >= text.size() ||
            !IsBlank(text[address.start + address.length]) || op.kind != TokenKind::Word ||
            op.length != 2 || !AllHex(TextOf(op)))
            return false;
        Report(address, DiagnosticCode::ListingIndexPastEnd, {std::string(TextOf(address))});
        return true;
    }

    // "ADDR : OP [SECOND] TEXT": false when the line is not a listing line.
    bool ListingLine() {
        const std::uint32_t start = pos;
        const Token address = Next();
        const std::string_view digits = TextOf(address);
        std::int64_t at = 0;
        if (address.kind != TokenKind::Word || address.length < 2 || !AllHex(digits) ||
            !ReadNumber(digits, at) || !IsPunct(Next(), ':') ||
            (at <= kMemorySize ? address.length > 3 : !IndexPastTheEnd(address))) {
            pos = start;
            return false;
        }
        if (at > kMemorySize) return true;  // reported
        const Token opToken = Next();
        std::uint8_t bytes[2] = {0, 0};
        if (!ListingByte(opToken, bytes[0])) {
            pos = start;
            return false;
        }
        const unsigned shown = ListingLength(bytes[0]) == 2 ? 2 : 1;
        Token last = opToken;
        if (shown == 2) {
            const Token second = Next();
            if (!ListingByte(second, bytes[1])) {
                Report(
                    second.kind == TokenKind::End ? Token{TokenKind::End, lastEnd, 0, 0} : second,
                    DiagnosticCode::ListingMissingByte, {Hex2(bytes[0])});
                return true;
            }
            last = second;
        }

        const auto index = static_cast<std::uint32_t>(at);
        position = index + shown;

        const Token first = Next();
        ListingCheck check{};
        check.line = line;
        check.column = first.start + 1;
        check.bytes[0] = bytes[0];
        check.bytes[1] = bytes[1];
        check.shown = static_cast<std::uint8_t>(shown);
        check.expr = kNone;
        bool checked = false;
        if (first.kind != TokenKind::End) {
            check.text = Squeezed(first);
            Instruction instruction;
            if (!ListingText(first, instruction)) return true;
            check.candidates = instruction.candidates;
            check.expr = instruction.expr;
            check.length = RestFrom(first).length;
            checked = true;
        }

        // The closing line at 200 and the second byte of an opcode at 1FF place nothing.
        const bool closing = index == kMemorySize && bytes[0] == 0x0F;
        if (!closing) {
            const std::uint32_t placed =
                index < kMemorySize ? std::min(shown, kMemorySize - index) : shown;
            if (Claim(index, placed, false, address)) {
                Place(index, bytes[0], opToken.start + 1);
                if (placed == 2) Place(index + 1, bytes[1], last.start + 1);
            }
        }
        if (checked) checks.push_back(std::move(check));
        return true;
    }

    // ---- lines

    void ProcessLine() {
        SkipBlanks();
        if (pos == text.size() || text[pos] == ';' || text[pos] == '*') return;
        if (ListingLine()) return;
        Token first = Next();
        Token label;
        bool hasLabel = false;
        if (first.kind == TokenKind::Word) {
            const Token second = Peek();
            if (IsPunct(second, ':')) {
                Next();
                label = first;
                hasLabel = true;
                first = Next();
            }
            const bool equ =
                first.kind == TokenKind::Word && Lookup(TextOf(first)).kind == Reserved::Equ;
            if (hasLabel && equ) {
                Equ(label);
                return;
            }
            if (!hasLabel && second.kind == TokenKind::Word &&
                Lookup(TextOf(second)).kind == Reserved::Equ) {
                Next();
                Equ(first);
                return;
            }
        }
        const std::uint32_t at = Statement(first);
        if (hasLabel) DefineLabel(label, at);
    }

    bool AddLine(std::string_view rawLine) {
        ++line;
        if (ended || stopped || finished) return false;
        if (!rawLine.empty() && rawLine.back() == '\r') rawLine.remove_suffix(1);
        if (line > kMaxLines) {
            Report(line, 1, 0, DiagnosticCode::SourceTooLong, {std::to_string(kMaxLines)});
            ended = true;
            return false;
        }
        // A byte-order mark is no part of the first line, nor of its length.
        if (line == 1 && rawLine.starts_with("\xEF\xBB\xBF")) rawLine.remove_prefix(3);
        if (rawLine.size() > kMaxLineBytes) {
            Report(line, 1, 0, DiagnosticCode::LineTooLong, {std::to_string(kMaxLineBytes)});
            ended = true;
            return false;
        }
        Decode(rawLine);
        ProcessLine();
        raw = {};
        return !stopped;
    }

    // ---- the second pass

    void Resolve() {
        for (const std::uint32_t id : defined) {
            if (symbols[id].kind == SymbolKind::Equ) EvaluateEqu(id, false);
        }
        for (const Fill& f : fills) {
            const Value v = Evaluate(f.expr, false);
            if (!v.ok) continue;
            const Expr& e = exprs[f.expr];
            if (v.number < 0 || v.number > 0xFF) {
                Report(e.line, e.column, e.length, DiagnosticCode::ValueOutOfRange,
                       {ValueText(v.number, 2), "00-FF"});
                continue;
            }
            if (f.operand) CheckArea(f, e, v);
            result.image[f.index] = static_cast<std::uint8_t>(v.number);
        }
        for (const ListingCheck& c : checks) {
            bool matches = c.candidates.Has(c.bytes[0]);
            if (matches && c.expr != kNone) {
                const Value v = Evaluate(c.expr, false);
                if (!v.ok) continue;
                matches = v.number == c.bytes[1];
            }
            if (matches && c.expr != kNone) {
                // A label of the other area is the same error as in a plain statement.
                const Value v = Evaluate(c.expr, false);
                const Expr& e = exprs[c.expr];
                const Fill f{c.expr, 0, c.bytes[0], true, e.column, e.length};
                if (v.label != kNone) CheckArea(f, e, v);
            }
            if (!matches) {
                std::string shownBytes = Hex2(c.bytes[0]);
                if (c.shown == 2) shownBytes += " " + Hex2(c.bytes[1]);
                Report(c.line, c.column, c.length, DiagnosticCode::ListingMismatch,
                       {shownBytes, c.text});
            }
        }
    }

    // A label must be in the area its operand reaches; a plain number stored into the program
    // area is probably meant for the data area.
    void CheckArea(const Fill& f, const Expr& e, const Value& v) {
        const bool branch = GroupOf(f.opcode) == Group::Branch;
        const OperandForm& form = FormOf(ModeOf(f.opcode));
        const Area wanted = branch ? Area::Program : form.area;
        if (wanted == Area::None) return;
        const std::string mnemonic(ListingMnemonic(f.opcode));
        if (v.label != kNone) {
            const SymbolEntry& s = symbols[v.label];
            const Area area = s.index < kDataStart ? Area::Program : Area::Data;
            if (area == wanted) return;
            const std::string operand = branch ? "branch" : wanted == Area::Program ? "[ ]" : "( )";
            Report(e.line, e.column, e.length,
                   area == Area::Data ? DiagnosticCode::LabelInDataArea
                                      : DiagnosticCode::LabelInProgramArea,
                   {s.name, Hex3(s.index), operand, mnemonic});
            return;
        }
        if (GroupOf(f.opcode) == Group::ST && wanted == Area::Program) {
            const std::string d = Hex2(v.number);
            const OperandForm& dataForm =
                FormOf(static_cast<OperandMode>(static_cast<unsigned>(ModeOf(f.opcode)) | 1u));
            Report(e.line, f.column, f.length, DiagnosticCode::StoreIntoProgram,
                   {std::string(form.before) + d + std::string(form.after),
                    std::string(dataForm.before) + d + std::string(dataForm.after)});
        }
    }

    Assembly Finish() {
        if (finished) return {};
        finished = true;
        if (!ended && !stopped) Resolve();
        std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(),
                         [](const Diagnostic& a, const Diagnostic& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        if (moreWarnings != 0) {
            result.diagnostics.push_back({moreLine,
                                          moreColumn,
                                          0,
                                          DiagnosticCode::MoreWarnings,
                                          {std::to_string(moreWarnings)}});
        }
        if (stopped) {
            result.diagnostics.push_back({stopLine,
                                          stopColumn,
                                          0,
                                          DiagnosticCode::TooManyDiagnostics,
                                          {std::to_string(kMaxDiagnostics)}});
        }
        for (const std::uint32_t id : defined) {
            const SymbolEntry& s = symbols[id];
            Symbol out;
            out.name = s.name;
            out.kind = s.kind == SymbolKind::Label ? Symbol::Kind::Label : Symbol::Kind::Equ;
            out.value = s.value;
            out.index = s.index;
            out.area = s.kind == SymbolKind::Equ ? Area::None
                       : s.index < kDataStart    ? Area::Program
                                                 : Area::Data;
            out.valid = s.state == EvalState::Done;
            out.line = s.line;
            out.column = s.column;
            result.symbols.push_back(std::move(out));
        }
        return std::move(result);
    }
};

// ---------------------------------------------------------------------------------------------

Assembler::Assembler() : m_state(std::make_unique<State>()) {}
Assembler::~Assembler() = default;

bool Assembler::AddLine(std::string_view line) {
    return m_state->AddLine(line);
}

Assembly Assembler::Finish() {
    return m_state->Finish();
}

Assembly Assemble(std::string_view source) {
    Assembler assembler;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        const std::string_view line = source.substr(0, end);
        if (!assembler.AddLine(line)) break;
        if (end == std::string_view::npos) break;
        source.remove_prefix(end + 1);
    }
    return assembler.Finish();
}

std::size_t Assembly::ErrorCount() const {
    return static_cast<std::size_t>(
        std::count_if(diagnostics.begin(), diagnostics.end(),
                      [](const Diagnostic& d) { return SeverityOf(d.code) == Severity::Error; }));
}

Severity SeverityOf(DiagnosticCode code) {
    return code == DiagnosticCode::StoreIntoProgram || code == DiagnosticCode::MoreWarnings
               ? Severity::Warning
               : Severity::Error;
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

std::string DiagnosticText(const Diagnostic& d, Language language) {
    return Render(d.code, d.arguments, language);
}

}  // namespace tavio
