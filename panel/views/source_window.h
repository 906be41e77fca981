// "TAVIO ソース": the source window. An editor for assembler source beside the panel, which
// assembles as one types, loads the image into the processor as Open loads a memory map,
// follows PC through the source (or through the live listing of memory when memory did not
// come from this source), and keeps many breakpoints that stop the clock before their
// instruction. It talks to the processor only through the panel's Machine, to the panel
// through PanelLink, and to files through CFile.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/assembler.h"
#include "core/processor.h"
#include "panel/views/panel_link.h"
#include "panel/views/source_text.h"

class QSplitter;
class QGridLayout;
class QKeyEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;

namespace tavio::views {

class CodeEditor;
class AsmHighlighter;
class PhaseLog;
class InstructionReference;
class ExercisePane;

class SourceWindow : public QMainWindow, public PanelObserver {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "TAVIO ソース";
    // The name filters of the source choosers, in Qt's form.
    static constexpr const char* kSourceFilters[] = {"TAVIO アセンブラ ソース (*.tas *.asm)",
                                                     "TAVIO 課題 (*.tavx)", "すべてのファイル (*)"};
    // The quiet time after a keystroke before the source is assembled again.
    static constexpr int kAssembleDelayMs = 150;
    // The redraw of the PC line and the listing: the screen's rate.
    static constexpr int kFrameMs = 16;
    // While the clock runs, the PC line, the listing and the phase log move every kRunFrameMs.
    static constexpr int kRunFrameMs = 200;
    // More phases than this between two of those updates are counted on one log line until
    // the clock stops (then the last of them get their lines).
    static constexpr std::uint64_t kReadableLines = 8;

    SourceWindow(PanelLink& link, QWidget* parent);
    ~SourceWindow() override;

    // F12: shown beside the panel the first time, hidden, shown again where it was.
    void Toggle();

    // The answer to a question about unsaved source.
    enum class Answer { Save, Discard, Cancel };
    // Test seam: while set, questions are answered by it and nothing is shown.
    static void SetAnswerer(std::function<Answer(const QString& question)> answerer);
    // Asks `question` over `parent` with 保存する, 保存しない and キャンセル (Esc cancels).
    static Answer Ask(QWidget* parent, const QString& title, const QString& question);
    // What a file chooser asks: to open a source or to save one, under its title.
    struct ChooserRequest {
        bool open = true;
        QString title;
        QStringList filters;
    };
    // Test seam: while set, the file choosers are answered by it (the chosen path, or empty to
    // cancel) and nothing is shown.
    static void SetChooser(std::function<QString(const ChooserRequest& request)> chooser);

    // Whether the editor holds source not saved.
    bool HasUnsavedSource() const;
    // Before the panel closes: asks about unsaved source, saving it on request. False when
    // the user cancelled (or the save failed): the panel stays.
    bool MayClosePanel();
    // The same question about the source, for the panel that asks about its own unsaved
    // memory in the same box.
    static constexpr const char* kUnsavedSourceQuestion =
        "ソースが保存されていません. パネルを閉じる前に保存しますか?";

    // The file commands; false when cancelled or failed.
    bool OpenSource();
    bool OpenSourceFile(const QString& path);
    bool SaveSource();
    bool SaveSourceAs();
    bool SaveSourceTo(const QString& path);
    // `path` with ".tas" added when its file name has no suffix.
    static QString WithSourceSuffix(const QString& path);
    // Assembles the text as it is now and, without errors, loads it through the panel. False
    // when there were errors.
    bool AssembleAndLoad();

    // Breakpoints, by program-area address.
    const CProcessor::BreakpointSet& Breakpoints() const { return m_breaks; }
    void ToggleBreakpoint(std::uint8_t address);
    // Toggles the breakpoint of an editor line (block number); false when the line places no
    // instruction in the program area.
    bool ToggleBreakpointAtLine(int block);

    // Brings the PC line and the listing up to date now (the frame timer does it otherwise).
    void Sync();
    // Whether the PC is being followed in the source (true) or in the listing of memory.
    bool FollowingSource() const { return m_followingSource; }

    // The latest assembly of the editor's text (assembled now if the text changed since).
    const tavio::Assembly& CurrentAssembly();
    // The program-area address of the first byte a line (block) places, or -1.
    int AddressOfLine(int block);
    // The same from the last assembly, however old.
    int AssembledAddressOfLine(int block) const;

    // For tests and the accessibility tree.
    CodeEditor* Editor() const { return m_editor; }
    CodeEditor* ListingView() const { return m_listing; }
    QListWidget* DiagnosticList() const { return m_diagnostics; }
    QTabWidget* Tabs() const { return m_tabs; }
    QString StatusText() const;
    QPushButton* LoadButton() const { return m_loadButton; }
    QString Path() const { return m_path; }
    PhaseLog* Log() const { return m_log; }
    InstructionReference* Reference() const { return m_reference; }
    // The exercise pane: shown once an exercise file (.tavx) is opened.
    ExercisePane* ExerciseView() const { return m_exercise; }

    void MachineChanged() override;

    // After the panel's zoom: placed again, unless the user moved or resized the window.
    void PanelZoomed();
    // Shares the splitter's height between the editor and the pane below it (after each
    // placement).
    void FitPanes();
    // Resizes the window, its buttons in two rows first where one row is too wide.
    void SetClientSize(const QSize& size);
    // The system's fixed-pitch font at the program's zoom.
    static QFont ZoomedFixedFont();
    // Whether the window lies over part of the panel (nothing else fitted the screen).
    bool OverPanel() const { return m_over; }
    QTabWidget* LowerTabs() const { return m_lower; }

    // Lines the placement gives the editor and the log.
    static constexpr int kMinEditorLines = 15, kWantEditorLines = 20;
    static constexpr int kMinLogLines = 5, kWantLogLines = 10;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A source or an exercise file dropped on the window opens as Open would open it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    void BuildActions();
    // F1, F2, F5 to F9, F12 and the Ctrl keys of the window; true when the key was used.
    bool HandleKey(const QKeyEvent& key);
    void PlaceBesidePanel();
    // The frame width for `columns` of the editor; the height of all but the lines.
    int FrameWidthFor(int columns) const;
    int ChromeHeight() const;
    void KeepOnScreen();
    bool MovedByUser() const;
    void PutPanelBack();
    void SettlePanel(const QPoint& at);
    void ApplyZoom();
    // The buttons in one row when `width` holds them, else the load button below the others.
    void ArrangeButtons(int width);
    int OneRowWidth() const;
    void Assemble();
    void ShowDiagnostics();
    void JumpToDiagnostic(int row);
    void SetStatus(const QString& text);
    void UpdateTitle();
    // The question before unsaved source is replaced; false when the user cancelled.
    bool AskToSave(const QString& question);
    void RebuildListing();
    // The frame timer's Sync: at most every kRunFrameMs while the clock runs.
    void SyncFrame();
    void SyncViews();
    void ClickedLine(CodeEditor* view, int block);
    void MarginClicked(CodeEditor* view, int block);
    void BreakpointsChanged();
    bool MemoryFromSource() const;
    // Whether the latest assembly places exactly the bytes of the last load.
    bool AssemblyMatchesLoad() const;
    void OpenReference();

    PanelLink& m_link;
    CodeEditor* m_editor;
    CodeEditor* m_listing;
    AsmHighlighter* m_highlighter;
    QTabWidget* m_tabs;
    QListWidget* m_diagnostics;
    QLabel* m_status;
    QPushButton* m_loadButton;
    PhaseLog* m_log = nullptr;
    QTabWidget* m_lower = nullptr;  // the phase log and the diagnostics, below the editor
    QSplitter* m_splitter = nullptr;
    InstructionReference* m_reference = nullptr;  // made on the first F1
    ExercisePane* m_exercise = nullptr;
    QTimer* m_assembleTimer;
    QTimer* m_frameTimer;
    QString m_path;
    SourceForm m_form;  // how the file opened was written (a new source: LF)
    // Placement: the geometry this window was given (frame position, client size), whether
    // the user has moved or resized it since, where the panel was before it was pushed
    // aside and where it was pushed to, and whether the window lies over the panel.
    QRect m_placedAt;
    bool m_userPlaced = false;
    std::optional<QPoint> m_panelHome;
    QPoint m_panelMovedTo;
    bool m_over = false;
    bool m_fitPending = false;
    QGridLayout* m_buttons = nullptr;
    std::vector<QPushButton*> m_fileButtons;
    bool m_oneRow = true;
    mutable int m_oneRowWidth = 0;

    tavio::Assembly m_assembly;  // of the editor's text, when m_assembled
    bool m_assembled = false;
    std::vector<int> m_lineAddress;  // by block: the address its first byte went to, or -1

    // The last load from this source: which bytes it placed and their values. The line of an
    // address is found from the latest assembly's line numbers, while that assembly places
    // exactly these bytes (m_relatable); an edit that changes what the text places leaves the
    // load unrelatable to the text, and the PC is followed in the listing instead.
    struct Loaded {
        bool valid = false;
        std::array<std::uint8_t, CProcessor::kMemorySize> image{};
        std::array<bool, CProcessor::kMemorySize> placed{};
    } m_loaded;
    bool m_relatable = false;
    // The panel's live line when the status line last changed: a newer one replaces it.
    std::string m_seenLiveLine;

    // The listing as last drawn: the memory it shows, the address of each line (-1 for none).
    std::array<std::uint8_t, CProcessor::kMemorySize> m_listingMemory{};
    bool m_listingValid = false;
    std::vector<int> m_listingAddress;
    QStringList m_listingLines;

    CProcessor::BreakpointSet m_breaks;
    bool m_followingSource = false;
    bool m_editMatchesLoad = true;  // the text still places what was loaded (as last told)
    bool m_dirty = true;
    // Machine::Phases() when the views were last brought up to date.
    std::uint64_t m_syncPhases = 0;
    const QKeyEvent* m_lastKey = nullptr;
    QPointer<QWidget> m_lastReceiver;
};

}  // namespace tavio::views
