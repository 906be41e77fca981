#include "panel/views/diagnostic_text.h"

#include <string>
#include <vector>

namespace tavio::views {

namespace {

QString Arg(const tavio::Diagnostic& d, std::size_t i) {
    return i < d.arguments.size() ? QString::fromStdString(d.arguments[i]) : QString();
}

// "行末" for an empty `found`, the text found otherwise.
QString Found(const tavio::Diagnostic& d, std::size_t i) {
    const QString f = Arg(d, i);
    return f.isEmpty() ? QStringLiteral("行末") : f;
}

}  // namespace

QString DiagnosticMessage(const tavio::Diagnostic& d) {
    using C = tavio::DiagnosticCode;
    const auto a = [&](std::size_t i) { return Arg(d, i); };
    switch (d.code) {
        case C::LineTooLong:
            return QString("行が %1 バイトを超えます. これより後は読みません").arg(a(0));
        case C::SourceTooLong:
            return QString("ソースが %1 行を超えます. この行から後は読みません").arg(a(0));
        case C::BadCharacter: return QString("使えない文字 %1").arg(a(0));
        case C::BadNumber: return QString("数字で始まるが数ではありません: %1").arg(a(0));
        case C::InvalidLabel: return QString("名前は英字か _ で始めます: %1").arg(a(0));
        case C::LabelIsNumber:
            return QString("%1 は数 %2 と読めるので名前にできません").arg(a(0), a(1));
        case C::LabelIsRegister: return QString("レジスタ名 %1 は名前にできません").arg(a(0));
        case C::LabelIsMnemonic: return QString("命令名 %1 は名前にできません").arg(a(0));
        case C::LabelIsDirective: return QString("疑似命令 %1 は名前にできません").arg(a(0));
        case C::DuplicateName: return QString("名前 %1 は %2 行目で定義済みです").arg(a(0), a(1));
        case C::UndefinedName: return QString("未定義の名前 %1").arg(a(0));
        case C::CircularEqu: return QString("%1 の EQU が自分自身に依存しています").arg(a(0));
        case C::ValueOutOfRange: return QString("値 %1 が範囲 %2 の外です").arg(a(0), a(1));
        case C::UnknownMnemonic: return QString("知らない命令 %1").arg(a(0));
        case C::ExpectedRegister:
            return QString("%1 には ACC か IX が要ります (%2 があります)").arg(a(0), Found(d, 1));
        case C::ExpectedComma: return QString(", が要ります (%1 があります)").arg(Found(d, 0));
        case C::ExpectedOperand:
            return QString(
                       "%1 のオペランドが要ります: ACC, IX, d, [d], (d), [IX+d], (IX+d) (%2 "
                       "があります)")
                .arg(a(0), Found(d, 1));
        case C::ExpectedValue: return QString("値が要ります (%1 があります)").arg(Found(d, 0));
        case C::ExpectedClose:
            return QString("%1 が要ります (%2 があります)").arg(a(0), Found(d, 1));
        case C::ExpectedPlus:
            return QString("IX の後に + が要ります (%1 があります)").arg(Found(d, 0));
        case C::UnexpectedText: return QString("文の後に余分な %1").arg(a(0));
        case C::NoOperands: return QString("%1 はオペランドを取りません").arg(a(0));
        case C::RegisterNotValue: return QString("レジスタ %1 は値の場所に書けません").arg(a(0));
        case C::StoreToValue: return QStringLiteral("ST の格納先に即値は書けません");
        case C::StoreToRegister: return QString("ST の格納先にレジスタ %1 は書けません").arg(a(0));
        case C::LabelNotFirst: return QString("ラベル %1 は + や - の後に書けません").arg(a(0));
        case C::LabelInDataArea:
            return QString("%1 はデータ領域のラベル (%2) で, %4 の %3 には使えません")
                .arg(a(0), a(1), a(2), a(3));
        case C::LabelInProgramArea:
            return QString("%1 はプログラム領域のラベル (%2) で, %4 の %3 には使えません")
                .arg(a(0), a(1), a(2), a(3));
        case C::LabelInDirective:
            return QString("%1 にラベル %2 は書けません (数か EQU の名前)").arg(a(0), a(1));
        case C::NotYetKnown:
            return QString("%1 の %2 はその行より前に定義が要ります").arg(a(0), a(1));
        case C::EquWithoutName: return QStringLiteral("EQU に名前がありません");
        case C::Overlap:
            return QString("%1 番地は %2 行目が置いたバイトと重なります").arg(a(0), a(1));
        case C::Straddle:
            return QString("%1 番地からプログラム領域の終わり (100) をまたぎます").arg(a(0));
        case C::PastEnd: return QString("メモリの終わりを超えます (%1)").arg(a(0));
        case C::LabelPastEnd: return QString("ラベル %1 がメモリの終わりの後です").arg(a(0));
        case C::ListingMismatch: return QString("バイト %1 は命令 %2 を表しません").arg(a(0), a(1));
        case C::ListingMissingByte: return QString("%1 の 2 バイト目がありません").arg(a(0));
        case C::ListingNotInstruction:
            return QString("バイトの後に疑似命令 %1 は書けません").arg(a(0));
        case C::TooManyDiagnostics:
            return QString("エラーが %1 個を超えたので中断しました").arg(a(0));
        case C::StoreIntoProgram:
            return QString("%1 はプログラム領域に格納します (データ領域なら %2)").arg(a(0), a(1));
    }
    return QString::fromStdString(tavio::DiagnosticText(d));
}

QString DiagnosticLine(const tavio::Diagnostic& d) {
    const bool error = tavio::SeverityOf(d.code) == tavio::Severity::Error;
    return QString("%1 行 %2 桁  %3: %4")
        .arg(d.line)
        .arg(d.column)
        .arg(error ? QStringLiteral("エラー") : QStringLiteral("警告"), DiagnosticMessage(d));
}

}  // namespace tavio::views
