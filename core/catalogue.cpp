#include "core/catalogue.h"

#include <array>

#include "core/text.h"

namespace tavio {

namespace {

// One table per kind of code, each entry placed at its code's index so that the order of the
// lines below cannot shift a text onto another code.
template <typename Code, std::size_t N>
struct Table {
    std::array<MessageTexts, N> entries{};
    constexpr void Set(Code code, std::string_view name, std::string_view english,
                       std::string_view japanese) {
        entries[static_cast<std::size_t>(code)] = {name, english, japanese};
    }
};

using D = DiagnosticCode;
constexpr std::size_t kDiagnosticCount = static_cast<std::size_t>(D::MoreWarnings) + 1;

constexpr Table<D, kDiagnosticCount> kDiagnostics = [] {
    Table<D, kDiagnosticCount> t;
    t.Set(D::LineTooLong, "LineTooLong",
          "line longer than {0} bytes; the source is read no further",
          "行が {0} バイトを超えます. これより後は読みません");
    t.Set(D::SourceTooLong, "SourceTooLong",
          "source longer than {0} lines; the source is read no further",
          "ソースが {0} 行を超えます. この行から後は読みません");
    t.Set(D::BadCharacter, "BadCharacter", "unexpected character {0q}", "使えない文字 {0}");
    t.Set(D::BadNumber, "BadNumber",
          "{0} is not a number (numbers are hexadecimal: 7F, 0x7F or 7FH)",
          "数字で始まるが数ではありません: {0}");
    t.Set(D::InvalidLabel, "InvalidLabel",
          "{0} cannot be a label: a label starts with a letter or _",
          "名前は英字か _ で始めます: {0}");
    t.Set(D::LabelIsNumber, "LabelIsNumber",
          "{0} cannot be a label: it reads as the hexadecimal number {1}",
          "{0} は数 {1} と読めるので名前にできません");
    t.Set(D::LabelIsRegister, "LabelIsRegister", "{0} cannot be a label: it is a register",
          "レジスタ名 {0} は名前にできません");
    t.Set(D::LabelIsMnemonic, "LabelIsMnemonic", "{0} cannot be a label: it is a mnemonic",
          "命令名 {0} は名前にできません");
    t.Set(D::LabelIsDirective, "LabelIsDirective", "{0} cannot be a label: it is a directive",
          "疑似命令 {0} は名前にできません");
    t.Set(D::DuplicateName, "DuplicateName", "{0} is already defined on line {1}",
          "名前 {0} は {1} 行目で定義済みです");
    t.Set(D::UndefinedName, "UndefinedName", "{0} is not defined", "未定義の名前 {0}");
    t.Set(D::CircularEqu, "CircularEqu", "{0} is defined in terms of itself",
          "{0} の EQU が自分自身に依存しています");
    t.Set(D::ValueOutOfRange, "ValueOutOfRange", "the value {0} is outside {1}",
          "値 {0} が範囲 {1} の外です");
    t.Set(D::UnknownMnemonic, "UnknownMnemonic", "{0} is not a mnemonic or a directive",
          "知らない命令 {0}");
    t.Set(D::ExpectedRegister, "ExpectedRegister", "{0} needs ACC or IX here{1?, not {1q}}",
          "{0} には ACC か IX が要ります ({1?{1}|行末} があります)");
    t.Set(D::ExpectedComma, "ExpectedComma", "expected a comma{0?, not {0q}}",
          ", が要ります ({0?{0}|行末} があります)");
    t.Set(D::ExpectedOperand, "ExpectedOperand",
          "{0} needs a second operand: ACC, IX, d, [d], (d), [IX+d] or (IX+d){1?, not {1q}}",
          "{0} のオペランドが要ります: ACC, IX, d, [d], (d), [IX+d], (IX+d) ({1?{1}|行末} "
          "があります)");
    t.Set(D::ExpectedValue, "ExpectedValue", "expected a value{0?, not {0q}}",
          "値が要ります ({0?{0}|行末} があります)");
    t.Set(D::ExpectedClose, "ExpectedClose", "expected {0q}{1?, not {1q}}",
          "{0} が要ります ({1?{1}|行末} があります)");
    t.Set(D::ExpectedPlus, "ExpectedPlus", "expected + after IX, as in (IX+05){0?, not {0q}}",
          "IX の後に + が要ります ({0?{0}|行末} があります)");
    t.Set(D::UnexpectedText, "UnexpectedText", "unexpected {0q} after the statement",
          "文の後に余分な {0}");
    t.Set(D::NoOperands, "NoOperands", "{0} takes no operand", "{0} はオペランドを取りません");
    t.Set(D::RegisterNotValue, "RegisterNotValue", "{0} is a register, not a value",
          "レジスタ {0} は値の場所に書けません");
    t.Set(D::StoreToValue, "StoreToValue", "ST stores into memory: write [d] or (d), not a value",
          "ST の格納先に即値は書けません");
    t.Set(D::StoreToRegister, "StoreToRegister", "ST stores into memory, not into the register {0}",
          "ST の格納先にレジスタ {0} は書けません");
    t.Set(D::LabelNotFirst, "LabelNotFirst",
          "{0} is a label: only numbers and EQU names can follow + or -",
          "ラベル {0} は + や - の後に書けません");
    t.Set(D::LabelInDataArea, "LabelInDataArea",
          "{0} is in the data area ({1}); {2=branch?{3} branches within the program area|[ ] "
          "{3=ST?writes|reads} the program area}",
          "{0} はデータ領域のラベル ({1}) で, {3} の {2=branch?分岐先|{2}} には使えません");
    t.Set(D::LabelInProgramArea, "LabelInProgramArea",
          "{0} is in the program area ({1}); ( ) {3=ST?writes|reads} the data area",
          "{0} はプログラム領域のラベル ({1}) で, {3} の {2} には使えません");
    t.Set(D::LabelInDirective, "LabelInDirective",
          "{0} takes numbers and EQU names; {1} is a label",
          "{0} にラベル {1} は書けません (数か EQU の名前)");
    t.Set(D::NotYetKnown, "NotYetKnown",
          "{0} needs its value here, and {1} is not defined above this line",
          "{0} の {1} はその行より前に定義が要ります");
    t.Set(D::EquWithoutName, "EquWithoutName", "EQU needs a name before it: NAME EQU value",
          "EQU に名前がありません");
    t.Set(D::Overlap, "Overlap", "index {0} is already filled by line {1}",
          "{0} 番地は {1} 行目が置いたバイトと重なります");
    t.Set(D::Straddle, "Straddle",
          "the statement starts at {0} in the program area and does not end before the data "
          "area (100)",
          "{0} 番地からプログラム領域の終わり (100) をまたぎます");
    t.Set(D::PastEnd, "PastEnd", "the statement reaches {0}, past the end of memory (1FF)",
          "メモリの終わりを超えます ({0})");
    t.Set(D::LabelPastEnd, "LabelPastEnd", "{0} would be at 200, past the end of memory (1FF)",
          "ラベル {0} がメモリの終わりの後です");
    t.Set(D::ListingMismatch, "ListingMismatch", "the listing's bytes {0} are not {1}",
          "バイト {0} は命令 {1} を表しません");
    t.Set(D::ListingMissingByte, "ListingMissingByte",
          "the listing gives opcode {0} two bytes; the second is missing",
          "{0} の 2 バイト目がありません");
    t.Set(D::ListingNotInstruction, "ListingNotInstruction",
          "{0} is a directive; a listing line holds an instruction",
          "バイトの後に疑似命令 {0} は書けません");
    t.Set(D::ListingIndexPastEnd, "ListingIndexPastEnd",
          "the listing's index {0} is past the end of memory (000-1FF)",
          "リストの番地 {0} がメモリ (000-1FF) の外です");
    t.Set(D::TooManyDiagnostics, "TooManyDiagnostics",
          "more than {0} errors; the assembly stopped here",
          "エラーが {0} 個を超えたので中断しました");
    t.Set(D::StoreIntoProgram, "StoreIntoProgram",
          "{0} stores into the program area; the data area is written {1}",
          "{0} はプログラム領域に格納します (データ領域なら {1})");
    t.Set(D::MoreWarnings, "MoreWarnings", "and {0} more warnings", "ほかに警告が {0} 個あります");
    return t;
}();

using M = MapCode;
constexpr std::size_t kMapCount = static_cast<std::size_t>(M::PastEnd) + 1;

constexpr Table<M, kMapCount> kMapCodes = [] {
    Table<M, kMapCount> t;
    t.Set(M::None, "None", "", "");
    t.Set(M::NotLoading, "NotLoading", "not a loading stream", "読み込みの準備ができていません");
    t.Set(M::ReadError, "ReadError", "read error", "読み込みエラー");
    t.Set(M::NegativeAddress, "NegativeAddress", "negative address", "負のアドレス");
    t.Set(M::AddressAbove, "AddressAbove", "address {0} above 1FF", "アドレスが 1FF を超える");
    t.Set(M::AddressFarAbove, "AddressFarAbove", "address above 1FF", "アドレスが 1FF を超える");
    t.Set(M::LineLength, "LineLength", "line length {0} (2 or 5 expected)",
          "行の長さ {0} (2 か 5 文字)");
    t.Set(M::LineTooLong, "LineTooLong", "line length over 5 (2 or 5 expected)",
          "行が長すぎる (2 か 5 文字)");
    t.Set(M::PastEnd, "PastEnd", "sequential section past index 1FF", "1FF を超えて続く");
    return t;
}();

using P = Phrase;
constexpr std::size_t kPhraseCount = static_cast<std::size_t>(P::MapStopped) + 1;

constexpr Table<P, kPhraseCount> kPhrases = [] {
    Table<P, kPhraseCount> t;
    t.Set(P::Error, "Error", "error", "エラー");
    t.Set(P::Warning, "Warning", "warning", "警告");
    t.Set(P::DiagnosticLine, "DiagnosticLine", "{4}:{0}:{1}: {2}: {3}", "{0} 行 {1} 桁  {2}: {3}");
    t.Set(P::MapStopped, "MapStopped", "{2}:{0}: malformed memory map: {1}", "{0} 行目で中断: {1}");
    return t;
}();

template <typename Code, std::size_t N>
constexpr bool Complete(const Table<Code, N>& table) {
    for (const MessageTexts& entry : table.entries)
        if (entry.name.empty()) return false;
    return true;
}
static_assert(Complete(kDiagnostics) && Complete(kMapCodes) && Complete(kPhrases),
              "every code has its entry");

// ---------------------------------------------------------------------------------------------
// Patterns.

// Renders the pattern from i up to the first of `stops` outside braces (or its end) into out,
// or only walks it when out is null; returns where it stopped. Sets *ok to false when the
// pattern is not well formed.
std::size_t Walk(std::string_view p, std::size_t i, std::string_view stops,
                 const std::vector<std::string>& args, std::string* out, bool* ok) {
    const auto arg = [&args](std::size_t n) -> std::string_view {
        return n < args.size() ? std::string_view(args[n]) : std::string_view();
    };
    while (i < p.size() && stops.find(p[i]) == std::string_view::npos) {
        if (p[i] == '|' || p[i] == '}') {
            *ok = false;  // a bar or a closing brace with nothing open
            if (out) *out += p[i];
            ++i;
            continue;
        }
        if (p[i] != '{') {
            const std::size_t next = p.find_first_of("{|}", i);
            const std::size_t end = next == std::string_view::npos ? p.size() : next;
            if (out) out->append(p.substr(i, end - i));
            i = end;
            continue;
        }
        if (i + 2 >= p.size() || p[i + 1] < '0' || p[i + 1] > '9') {
            *ok = false;
            return p.size();
        }
        const std::string_view value = arg(static_cast<std::size_t>(p[i + 1] - '0'));
        i += 2;
        if (p[i] == '}') {
            if (out) out->append(value);
            ++i;
            continue;
        }
        if (p[i] == 'q' && i + 1 < p.size() && p[i + 1] == '}') {
            if (out) *out += QuoteText(value);
            i += 2;
            continue;
        }
        bool taken;
        if (p[i] == '?') {
            taken = !value.empty();
        } else if (p[i] == '=') {
            const std::size_t mark = p.find('?', i);
            if (mark == std::string_view::npos) {
                *ok = false;
                return p.size();
            }
            taken = value == p.substr(i + 1, mark - i - 1);
            i = mark;
        } else {
            *ok = false;
            return p.size();
        }
        i = Walk(p, i + 1, "|}", args, taken ? out : nullptr, ok);
        if (i < p.size() && p[i] == '|') i = Walk(p, i + 1, "}", args, taken ? nullptr : out, ok);
        if (i >= p.size() || p[i] != '}') {
            *ok = false;
            return p.size();
        }
        ++i;
    }
    return i;
}

}  // namespace

const MessageTexts& TextsOf(DiagnosticCode code) {
    return kDiagnostics.entries[static_cast<std::size_t>(code)];
}

const MessageTexts& TextsOf(MapCode code) {
    return kMapCodes.entries[static_cast<std::size_t>(code)];
}

const MessageTexts& TextsOf(Phrase phrase) {
    return kPhrases.entries[static_cast<std::size_t>(phrase)];
}

const std::vector<const MessageTexts*>& AllTexts() {
    static const std::vector<const MessageTexts*> all = [] {
        std::vector<const MessageTexts*> v;
        for (const MessageTexts& e : kDiagnostics.entries)
            v.push_back(&e);
        for (const MessageTexts& e : kMapCodes.entries)
            v.push_back(&e);
        for (const MessageTexts& e : kPhrases.entries)
            v.push_back(&e);
        return v;
    }();
    return all;
}

std::string RenderPattern(std::string_view pattern, const std::vector<std::string>& arguments) {
    std::string out;
    bool ok = true;
    Walk(pattern, 0, "", arguments, &out, &ok);
    return out;
}

bool IsWellFormedPattern(std::string_view pattern) {
    bool ok = true;
    const std::size_t end = Walk(pattern, 0, "", {}, nullptr, &ok);
    return ok && end == pattern.size();
}

}  // namespace tavio
