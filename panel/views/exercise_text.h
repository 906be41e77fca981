// The exercise pane's words, Qt-free, so that the source window's pane and the page's (through
// the WebAssembly module) say the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavio {

inline constexpr const char* kExerciseTitle = "課題";
inline constexpr const char* kExerciseTaskName = "課題の説明";
inline constexpr const char* kExerciseGrade = "採点";
inline constexpr const char* kExerciseGradeTip = "見えるケースで今のソースを確かめる (Ctrl+T)";
inline constexpr const char* kExerciseResultsName = "採点の結果";
inline constexpr const char* kExerciseHiddenName = "非公開のケース";
inline constexpr const char* kExerciseCaseTip =
    "選ぶと, このケースをパネルで実行します (F8, F9 で戻れます)";
inline constexpr const char* kExerciseNotExercise = "課題ファイル (.tavx) ではありません.\n\n";

// "課題: 合計".
inline std::string ExerciseTitle(const std::string& title) {
    return std::string(kExerciseTitle) + ": " + title;
}

// What the teacher's grading adds: nothing, or a count of hidden cases.
inline std::string ExerciseHiddenText(std::size_t hidden) {
    return hidden == 0 ? "先生の採点もこのケースだけです"
                       : "先生の採点では, このほかに非公開のケースが " + std::to_string(hidden) +
                             " 個あります";
}

inline std::string ExerciseCannotAssemble(std::size_t errors) {
    return "アセンブルできません (エラー " + std::to_string(errors) +
           " 個). エラーと警告を見てください";
}

// One case of a check: "○ 合格  ramp", or "× 不合格  ramp: REASON" and a line per hint.
inline std::string ExerciseResultLine(bool pass, const std::string& name, const std::string& reason,
                                      const std::vector<std::string>& hints) {
    std::string line = (pass ? "○ 合格  " : "× 不合格  ") + name;
    if (!pass) line += ": " + reason;
    for (const std::string& hint : hints)
        line += "\nヒント: " + hint;
    return line;
}

// The live line after a check, and after a case chosen.
inline std::string ExerciseGradeNote(std::size_t passed, std::size_t cases) {
    return "採点: " + std::to_string(passed) + "/" + std::to_string(cases) + " 合格";
}
inline std::string ExerciseCaseName(const std::string& name) {
    return "ケース " + name;
}
inline std::string ExerciseCaseNote(const std::string& name, bool pass, const std::string& reason) {
    return ExerciseCaseName(name) + ": " + (pass ? std::string("合格") : reason);
}

}  // namespace tavio
