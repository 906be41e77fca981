// The exercise pane of the source window: an exercise file's task, and the self-check that
// runs its visible cases on the source being written ("採点", Ctrl+T). Choosing a failed case
// runs it on the panel's Machine, so that F8 and F9 step back through its phases from the
// failure and the phase log explains them. A dock that folds away, so that the editor and the
// log keep their room.
#pragma once

#include <QDockWidget>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grade/grade.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace tavio::views {

class PanelLink;

class ExercisePane : public QDockWidget {
  public:
    // `source` gives the text being edited.
    ExercisePane(PanelLink& link, std::function<std::string()> source, QWidget* parent = nullptr);

    // Reads the exercise file at path: "" and its starter source in `starter`, or the message.
    QString Open(const QString& path, QString& starter);
    bool HasExercise() const { return m_has; }
    const tavio::grade::Plan& Exercise() const { return m_plan; }

    // 採点: assembles the source and runs every visible case, one line each in the list.
    void Grade();
    // Runs case `row` of the last check on the panel's Machine (a failed one, or any).
    void ChooseCase(int row);

    // Told the number of the entry that a chosen case's load becomes and the case's name,
    // before the case runs (the phase log names that entry after the case).
    void SetEntryNamer(std::function<void(std::uint64_t entry, const std::string& name)> namer) {
        m_namer = std::move(namer);
    }

    QListWidget* Results() const { return m_results; }
    QPushButton* GradeButton() const { return m_gradeButton; }
    QLabel* HiddenNote() const { return m_hidden; }
    QTextBrowser* Task() const { return m_task; }

  private:
    PanelLink& m_link;
    std::function<std::string()> m_source;
    tavio::grade::Plan m_plan;
    bool m_has = false;
    QTextBrowser* m_task;
    QPushButton* m_gradeButton;
    QListWidget* m_results;
    QLabel* m_hidden;
    tavio::grade::Memory m_image{};
    std::uint64_t m_seed = 0;
    std::vector<tavio::grade::CaseResult> m_last;
    std::function<void(std::uint64_t, const std::string&)> m_namer;
};

}  // namespace tavio::views
