#include "panel/views/exercise_pane.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <random>

#include "core/assembler.h"
#include "panel/views/exercise_text.h"
#include "panel/views/panel_link.h"

namespace tavio::views {

using tavio::grade::CaseResult;
using tavio::grade::CaseStatus;

ExercisePane::ExercisePane(PanelLink& link, std::function<std::string()> source, QWidget* parent)
    : QDockWidget(kExerciseTitle, parent),
      m_link(link),
      m_source(std::move(source)),
      m_task(new QTextBrowser),
      m_gradeButton(new QPushButton(kExerciseGrade)),
      m_results(new QListWidget),
      m_hidden(new QLabel) {
    setObjectName("exercise");
    // It folds away with its close button (the window's 課題 menu item brings it back) and may
    // float beside the window.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_task->setAccessibleName(kExerciseTaskName);
    m_task->setOpenExternalLinks(false);
    m_gradeButton->setAccessibleName(kExerciseGrade);
    m_gradeButton->setToolTip(kExerciseGradeTip);
    m_gradeButton->setAutoDefault(false);
    m_results->setAccessibleName(kExerciseResultsName);
    m_results->setWordWrap(true);
    m_hidden->setWordWrap(true);
    // Read by its text (a fixed name would hide the count from a screen reader).
    m_hidden->setAccessibleDescription(kExerciseHiddenName);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(m_task, 3);
    layout->addWidget(m_gradeButton);
    layout->addWidget(m_results, 2);
    layout->addWidget(m_hidden);
    setWidget(body);
    connect(m_gradeButton, &QPushButton::clicked, this, [this] { Grade(); });
    connect(m_results, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ChooseCase(m_results->row(item)); });
    connect(m_results, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ChooseCase(m_results->row(item)); });
}

QString ExercisePane::Open(const QString& path, QString& starter) {
    tavio::grade::Plan plan;
    const std::string problem = tavio::grade::ReadPlan(path.toStdString(), false, plan);
    if (!problem.empty()) {
        QString text = QString::fromStdString(problem);
        if (text.startsWith("tavio: ")) text.remove(0, 7);
        return text;
    }
    if (!plan.exercise) return kExerciseNotExercise + path;
    m_plan = std::move(plan);
    m_has = true;
    setWindowTitle(QString::fromStdString(ExerciseTitle(m_plan.title)));
    m_task->setMarkdown(QString::fromStdString(m_plan.task));
    m_results->clear();
    m_last.clear();
    m_hidden->setText(QString::fromStdString(ExerciseHiddenText(m_plan.hiddenCases)));
    starter = QString::fromStdString(m_plan.starter);
    show();
    raise();
    return {};
}

void ExercisePane::Grade() {
    if (!m_has) return;
    m_results->clear();
    m_last.clear();
    const tavio::Assembly assembly = tavio::Assemble(m_source());
    std::size_t errors = 0;
    for (const tavio::Diagnostic& d : assembly.diagnostics)
        errors += tavio::SeverityOf(d.code) == tavio::Severity::Error;
    if (errors > 0) {
        m_results->addItem(QString::fromStdString(ExerciseCannotAssemble(errors)));
        return;
    }
    std::copy(assembly.image.begin(), assembly.image.end(), m_image.begin());
    // Random inputs are new at each check, so that a program is not fitted to one draw; the
    // cases chosen afterwards replay the same draw.
    std::random_device device;
    m_seed = device();
    tavio::grade::FileResult file;
    file.path = "source";
    tavio::grade::NameCases(m_plan, file);
    std::size_t passed = 0;
    for (std::size_t i = 0; i < m_plan.cases.size(); ++i) {
        CaseResult& r = file.cases[i];
        tavio::grade::GradeCase(m_plan, i, m_image, tavio::grade::GradeOptions{}, r, m_seed);
        const bool pass = r.status == CaseStatus::Pass;
        passed += pass;
        auto* item = new QListWidgetItem(
            QString::fromStdString(ExerciseResultLine(pass, r.name, r.reason, r.hints)));
        if (!pass) item->setToolTip(kExerciseCaseTip);
        m_results->addItem(item);
        m_last.push_back(r);
    }
    m_link.ShowNote(ExerciseGradeNote(passed, m_last.size()));
}

void ExercisePane::ChooseCase(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_last.size()) return;
    const auto index = static_cast<std::size_t>(row);
    CaseResult r;
    r.name = m_plan.cases[index].name;
    // On the panel's Machine, whose history is on: the load is one entry named after the case
    // (its CaseLoad), and the case's runs follow it.
    m_link.RunOnPanel(
        [&](tavio::Machine& machine) {
            // The case's load is the next entry (the clock is stopped by now).
            if (m_namer) m_namer(machine.EntryEnd(), r.name);
            tavio::grade::RunCase(machine, m_plan, index, m_image, tavio::grade::GradeOptions{}, r,
                                  m_seed);
        },
        ExerciseCaseName(r.name));
    m_link.ShowNote(ExerciseCaseNote(r.name, r.status == CaseStatus::Pass, r.reason));
}

}  // namespace tavio::views
