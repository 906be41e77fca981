#include "panel/views/source_window.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "core/listing.h"
#include "core/text.h"
#include "files/file.h"
#include "panel/a11y/accessibility.h"
#include "panel/a11y/announce.h"
#include "panel/views/asm_highlighter.h"
#include "panel/views/code_editor.h"
#include "panel/views/diagnostic_text.h"
#include "panel/views/exercise_pane.h"

#include "panel/views/instruction_reference.h"
#include "panel/views/phase_log.h"
#include "panel/views/placement.h"

namespace tavio::views {

namespace {

// One answerer shared by all source windows, built at the first call. It is returned by reference
// so that SetAnswerer can assign to it; while it is empty, AskToSave shows its message box.
std::function<SourceWindow::Answer(const QString&)>& Answerer() {
    static std::function<SourceWindow::Answer(const QString&)> answerer;
    return answerer;
}

std::function<QString(const SourceWindow::ChooserRequest&)>& Chooser() {
    static std::function<QString(const SourceWindow::ChooserRequest&)> chooser;
    return chooser;
}

// The chosen file's full path, or empty when the user cancelled. Qt's own chooser, not the
// desktop's, which would keep a history of recent files of its own; Qt itself stores nothing
// (the program points its per-user settings at nowhere when it starts) and speaks Japanese.
QString ChooseFile(QWidget* parent, bool open) {
    SourceWindow::ChooserRequest request;
    request.open = open;
    request.title = open ? QStringLiteral("開く") : QStringLiteral("名前を付けて保存");
    for (const char* filter : SourceWindow::kSourceFilters) {
        // An exercise file opens; the source saved from it is a .tas.
        if (!open && QString::fromUtf8(filter).contains(".tavx")) continue;
        request.filters << QString::fromUtf8(filter);
    }
    if (Chooser()) return Chooser()(request);
    QFileDialog chooser(parent, request.title);
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    chooser.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    chooser.setNameFilters(request.filters);
    if (chooser.exec() != QDialog::Accepted) return {};
    const QStringList chosen = chooser.selectedFiles();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absoluteFilePath();
}

// The largest source the window opens: far more than a program of the 256-byte program area
// needs (some 1 500 commented lines), and what the editor lays out, colours and underlines
// within ten times what `tavio check` takes on the same file, even when every line is an
// error (bench/views, BM_OpenLargeSource). A bigger file is for tavio asm and tavio check.
constexpr unsigned long long kSourceLimit = 32ull << 10;
// The diagnostics listed and underlined at most.
constexpr std::size_t kShownDiagnostics = 1000;
constexpr int kOpenDataTimeoutMs = 3000;

QString Hex2(unsigned value) {
    return QString::fromLatin1(tavio::HexText(value & 0xFFu));
}

// The address at the start of a listing line ("0A :   31 06 ..."), or -1.
int ListingLineAddress(const QString& line) {
    // The size is tested first because the two index reads need at least four characters. "0A :
    // 31 06" passes and its first two characters give 10; a line of the same shape whose first two
    // characters are no hex number gives -1.
    if (line.size() < 4 || line[2] != ' ' || line[3] != ':') return -1;
    bool ok = false;
    const int address = line.left(2).toInt(&ok, 16);
    return ok ? address : -1;
}

}  // namespace

QString SourceWindow::WithSourceSuffix(const QString& path) {
    // `tavio run` tells a source from a memory map by its suffix: a name without one is given
    // the chooser's first.
    const QString name = path.section('/', -1);
    if (name.isEmpty() || name.contains('.')) return path;
    return path + ".tas";
}

// Takes effect for every window at once. An empty function brings the message box back.
void SourceWindow::SetAnswerer(std::function<Answer(const QString&)> answerer) {
    Answerer() = std::move(answerer);
}

void SourceWindow::SetChooser(std::function<QString(const ChooserRequest&)> chooser) {
    Chooser() = std::move(chooser);
}

SourceWindow::SourceWindow(PanelLink& link, QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      m_link(link),
      m_editor(new CodeEditor),
      m_listing(new CodeEditor),
      m_highlighter(new AsmHighlighter(m_editor->document())),
      m_tabs(new QTabWidget),
      m_diagnostics(new QListWidget),
      m_status(new QLabel),
      m_loadButton(new QPushButton("アセンブルして読み込む")),
      m_assembleTimer(new QTimer(this)),
      m_frameTimer(new QTimer(this)) {
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_editor->setAccessibleName("ソース");
    m_editor->setAccessibleDescription(
        "TAVIO のアセンブラ ソース. 余白のクリックか Ctrl+B でブレークポイント");
    m_listing->setAccessibleName("メモリの逆アセンブル");
    m_listing->setReadOnly(true);
    m_listing->setUndoRedoEnabled(
        false);  // its lines are replaced at every frame that changes them
    m_listing->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    auto* listingColours = new AsmHighlighter(m_listing->document());
    // Colours from the editors' own backgrounds, again whenever their palette changes.
    const auto colour = [](CodeEditor* view, AsmHighlighter* highlighter) {
        highlighter->SetBackgrounds(view->CurrentColours().base, view->CurrentColours().pcLine);
    };
    colour(m_editor, m_highlighter);
    colour(m_listing, listingColours);
    connect(m_editor, &CodeEditor::ColoursChanged, this,
            [this, colour] { colour(m_editor, m_highlighter); });
    connect(m_listing, &CodeEditor::ColoursChanged, this,
            [this, colour, listingColours] { colour(m_listing, listingColours); });
    m_diagnostics->setAccessibleName("エラーと警告");

    m_tabs->addTab(m_editor, "ソース");
    m_tabs->addTab(m_listing, "メモリ");
    m_tabs->setAccessibleName("表示");

    // Buttons, reachable with Tab.
    auto* openButton = new QPushButton("開く...");
    auto* saveButton = new QPushButton("保存");
    auto* saveAsButton = new QPushButton("別名で保存...");
    openButton->setToolTip("ソースを開く (Ctrl+O)");
    saveButton->setToolTip("ソースを保存 (Ctrl+S)");
    saveAsButton->setToolTip("ソースを別の名前で保存 (Ctrl+Shift+S)");
    m_loadButton->setToolTip(
        "アセンブルして, エラーがなければメモリに読み込む (Ctrl+Return). F8 で取り消せます");
    for (QPushButton* b : {openButton, saveButton, saveAsButton, m_loadButton}) {
        b->setAccessibleName(b->text().remove("..."));
        b->setAutoDefault(false);
    }
    connect(openButton, &QPushButton::clicked, this, [this] { OpenSource(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { SaveSource(); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] { SaveSourceAs(); });
    connect(m_loadButton, &QPushButton::clicked, this, [this] { AssembleAndLoad(); });

    // One row of buttons; in a narrow window the load button takes a second row.
    auto* buttons = m_buttons = new QGridLayout;
    buttons->addWidget(openButton, 0, 0);
    buttons->addWidget(saveButton, 0, 1);
    buttons->addWidget(saveAsButton, 0, 2);
    buttons->setColumnStretch(3, 1);
    buttons->addWidget(m_loadButton, 0, 4);
    m_fileButtons = {openButton, saveButton, saveAsButton};

    // The editor gets the height first; below it, behind a splitter, the phase log and the
    // list of errors and warnings share one pane as two tabs.
    m_log = new PhaseLog(m_link.Machine());
    m_log->setAccessibleName("フェーズの記録");
    m_lower = new QTabWidget;
    m_lower->setAccessibleName("フェーズの記録とエラー");
    m_lower->addTab(m_log, "フェーズの記録(&L)");
    m_lower->addTab(m_diagnostics, "エラーと警告(&E)");
    connect(m_lower, &QTabWidget::currentChanged, this, [this] {
        m_dirty = true;  // the log, shown again, is brought up to date at the next frame
    });

    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->addWidget(m_tabs);
    m_splitter->addWidget(m_lower);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setCollapsible(0, false);
    m_editor->setMinimumHeight(m_editor->fontMetrics().lineSpacing() * 4);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(buttons);
    layout->addWidget(m_splitter, 1);
    setCentralWidget(central);

    m_status->setAccessibleName("状態");
    tavio::a11y::MarkLive(m_status);  // a screen reader speaks each new status once
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(m_status, 1);
    SetStatus("F12 でパネルとこの窓を切り替え, F1 で命令の一覧");

    BuildActions();

    // The exercise pane, on the right, folded away until an exercise file is opened; 採点 is
    // its button and Ctrl+T (HandleKey).
    m_exercise = new ExercisePane(
        m_link, [this] { return m_editor->toPlainText().toStdString(); }, this);
    m_exercise->SetEntryNamer([this](std::uint64_t entry, const std::string& name) {
        m_log->NameEntry(entry, "ケース " + QString::fromStdString(name));
    });
    addDockWidget(Qt::RightDockWidgetArea, m_exercise);
    m_exercise->hide();
    setAcceptDrops(true);

    m_assembleTimer->setSingleShot(true);
    m_assembleTimer->setInterval(kAssembleDelayMs);
    connect(m_assembleTimer, &QTimer::timeout, this, [this] {
        Assemble();
        ShowDiagnostics();
    });
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, [this] {
        m_assembled = false;
        m_assembleTimer->start();
        m_dirty = true;
    });
    connect(m_editor->document(), &QTextDocument::modificationChanged, this,
            [this] { UpdateTitle(); });
    connect(m_diagnostics, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { JumpToDiagnostic(m_diagnostics->row(item)); });
    connect(m_diagnostics, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { JumpToDiagnostic(m_diagnostics->row(item)); });
    connect(m_editor, &CodeEditor::MarginClicked, this,
            [this](int block) { MarginClicked(m_editor, block); });
    connect(m_listing, &CodeEditor::MarginClicked, this,
            [this](int block) { MarginClicked(m_listing, block); });
    m_editor->viewport()->installEventFilter(this);
    m_listing->viewport()->installEventFilter(this);

    // The margin paints from the last assembly: a paint never waits for one.
    m_editor->SetBreakpointTest([this](int block) {
        const int address = AssembledAddressOfLine(block);
        if (address < 0) return 0;
        return (m_breaks.test(static_cast<std::size_t>(address)) ? CodeEditor::kBreakpoint : 0) |
               (m_link.PanelBreakAddress() == address ? CodeEditor::kPanelBreak : 0);
    });
    m_listing->SetBreakpointTest([this](int block) {
        if (block < 0 || block >= static_cast<int>(m_listingAddress.size())) return 0;
        const int address = m_listingAddress[static_cast<std::size_t>(block)];
        if (address < 0) return 0;
        return (m_breaks.test(static_cast<std::size_t>(address)) ? CodeEditor::kBreakpoint : 0) |
               (m_link.PanelBreakAddress() == address ? CodeEditor::kPanelBreak : 0);
    });

    m_frameTimer->setInterval(kFrameMs);
    connect(m_frameTimer, &QTimer::timeout, this, [this] {
        if (m_dirty) SyncFrame();
    });

    UpdateTitle();
    ApplyZoom();  // a window made after a zoom starts at it
    resize(560, 640);
}

SourceWindow::~SourceWindow() = default;

// A filter on the application sees the events of every window, which is why eventFilter takes keys
// only from widgets whose window() is this one.
void SourceWindow::BuildActions() {
    // The keys are seen before the focused control sees them (as the panel's are), so that
    // the editor never takes F5 to F9, F12 or Ctrl+Return for itself.
    qApp->installEventFilter(this);
}

bool SourceWindow::HandleKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                          Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::NoModifier) {
        switch (key.key()) {
            case Qt::Key_F1: OpenReference(); return true;
            case Qt::Key_F2: return true;  // All Reset is the panel's alone
            case Qt::Key_F5: m_link.StepPhase(); return true;
            case Qt::Key_F6: m_link.StepInstruction(); return true;
            case Qt::Key_F7: m_link.StartStop(); return true;
            case Qt::Key_F8: m_link.StepBackPhase(); return true;
            case Qt::Key_F9: m_link.StepBackInstruction(); return true;
            case Qt::Key_F12: Toggle(); return true;
            default: return false;
        }
    }
    // The zoom keys zoom the whole program, as on the panel.
    if ((mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        switch (key.key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal: m_link.Zoom(1); return true;
            case Qt::Key_Minus: m_link.Zoom(-1); return true;
            case Qt::Key_0: m_link.Zoom(0); return true;
            default: break;
        }
    }
    if (mods == Qt::ControlModifier) {
        switch (key.key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: AssembleAndLoad(); return true;
            case Qt::Key_O: OpenSource(); return true;
            case Qt::Key_S: SaveSource(); return true;
            case Qt::Key_T:
                if (m_exercise->HasExercise()) {
                    m_exercise->show();
                    m_exercise->Grade();
                }
                return true;
            case Qt::Key_B: {
                CodeEditor* view = m_tabs->currentWidget() == m_listing ? m_listing : m_editor;
                MarginClicked(view, view->textCursor().blockNumber());
                return true;
            }
            default: return false;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key.key() == Qt::Key_S) {
        SaveSourceAs();
        return true;
    }
    return false;
}

void SourceWindow::OpenReference() {
    if (!m_reference) {
        m_reference = new InstructionReference(this);
        ApplyZoom();
    }
    m_reference->show();
    m_reference->raise();
    m_reference->activateWindow();
}

void SourceWindow::Toggle() {
    if (isVisible()) {
        // Placed where the user put it, the window stays there; otherwise it is placed again
        // at the next show, and the panel goes back where it was before the window pushed it.
        m_userPlaced = m_userPlaced || MovedByUser();
        hide();
        m_frameTimer->stop();
        m_frameTimer->setInterval(kFrameMs);
        PutPanelBack();
        if (QWidget* panel = m_link.PanelWindow()) panel->activateWindow();
        return;
    }
    if (!m_userPlaced) PlaceBesidePanel();
    show();
    raise();
    activateWindow();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_dirty = true;
    Sync();
    m_frameTimer->start();
}

int SourceWindow::FrameWidthFor(int columns) const {
    // The editor's text, its margin, frame and scroll bar, the tabs' frame and the window's
    // margins.
    const QFontMetrics metrics(m_editor->font());
    const int text = columns * metrics.horizontalAdvance(QLatin1Char('0')) +
                     2 * static_cast<int>(m_editor->document()->documentMargin());
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_editor);
    const QMargins outer = centralWidget()->layout()->contentsMargins();
    return text + m_editor->MarginWidth() + 2 * m_editor->frameWidth() + scroll + 4 + outer.left() +
           outer.right();
}

int SourceWindow::OneRowWidth() const {
    // What the window's contents need in one row, as their layout says; kept from the last
    // time they were in one row (the fonts change only with a zoom, which measures again).
    if (m_oneRow) m_oneRowWidth = centralWidget()->minimumSizeHint().width();
    return m_oneRowWidth;
}

void SourceWindow::ArrangeButtons(int width) {
    const bool oneRow = width >= OneRowWidth();
    if (oneRow == m_oneRow) return;
    m_oneRow = oneRow;
    m_buttons->removeWidget(m_loadButton);
    if (oneRow)
        m_buttons->addWidget(m_loadButton, 0, 4);
    else
        m_buttons->addWidget(m_loadButton, 1, 0, 1, 5, Qt::AlignRight);
    // The window's minimum size follows now, before a resize is held to the old one.
    centralWidget()->layout()->invalidate();
    centralWidget()->layout()->activate();
    layout()->activate();
}

void SourceWindow::SetClientSize(const QSize& size) {
    ArrangeButtons(size.width());  // first, so that the window may be as narrow as that
    resize(size);
}

void SourceWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ArrangeButtons(width());
}

void SourceWindow::PlaceBesidePanel() {
    QWidget* panel = m_link.PanelWindow();
    if (!panel) return;
    QScreen* screen = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
    ensurePolished();
    ArrangeButtons(0);                   // the narrowest arrangement, for the minimum size
    if (layout()) layout()->activate();  // so that the minimum size is known before the show
    // The window system draws the same frame around both windows: the panel's, as known.
    const QSize frame = panel->frameGeometry().size() - panel->geometry().size();
    const int line = m_editor->fontMetrics().lineSpacing();
    PlacementInput in;
    in.room = screen->availableGeometry();
    in.panelFrame = panel->frameGeometry();
    in.coverable = m_link.CoverableArea();
    in.minWidth = std::max(FrameWidthFor(40), minimumSizeHint().width()) + frame.width();
    in.wantWidth = std::max(FrameWidthFor(80), minimumSizeHint().width()) + frame.width();
    in.minHeight = ChromeHeight() + (kMinEditorLines + kMinLogLines) * line + frame.height();
    const Placement place = PlaceSourceWindow(in);
    if (place.panelAt) {
        m_panelHome = panel->pos();
        panel->move(*place.panelAt);
        m_panelMovedTo = *place.panelAt;
        SettlePanel(m_panelMovedTo);
    }
    m_over = place.kind == Placement::Kind::Over;
    SetClientSize(place.frame.size() - frame);
    move(place.frame.topLeft());
    m_placedAt = QRect(place.frame.topLeft(), place.frame.size() - frame);
    m_fitPending = true;  // again once shown, at the size the window system gave
    FitPanes();
    if (m_over)
        SetStatus("パネルに重ねて開いています (画面に収まりません): F12 でパネルに戻ります");
}

int SourceWindow::ChromeHeight() const {
    // Everything of the window's height but the editor's and the log's lines.
    const int buttons = m_loadButton->sizeHint().height();
    const int tabs = m_tabs->tabBar()->sizeHint().height();
    const int status = statusBar()->sizeHint().height();
    const QMargins outer = centralWidget()->layout()->contentsMargins();
    return buttons + 2 * tabs + status + outer.top() + outer.bottom() + 2 * 6 + 4 * 2 +
           m_splitter->handleWidth() + 2 * static_cast<int>(m_editor->document()->documentMargin());
}

void SourceWindow::FitPanes() {
    // The editor first: the log and the list get what is left beyond kWantEditorLines, between
    // kMinLogLines and kWantLogLines of the log.
    centralWidget()->layout()->activate();
    const int total = m_splitter->height();
    const int line = m_editor->fontMetrics().lineSpacing();
    // The log's rows and header, as its tree draws them.
    const auto* tree = m_log->findChild<QTreeView*>();
    int logRow = m_log->fontMetrics().height() + 4, header = 0;
    if (tree) {
        logRow = tree->model() && tree->model()->rowCount() > 0 ? tree->sizeHintForRow(0)
                                                                : tree->fontMetrics().height() + 4;
        header = tree->header()->isHidden() ? 0 : tree->header()->sizeHint().height();
    }
    logRow = std::max(logRow, 1);
    // What the two panes take beyond their lines: measured where they are laid out already.
    int lowerChrome = m_lower->tabBar()->sizeHint().height() + 8 + header;
    if (tree && tree->isVisible()) lowerChrome = m_lower->height() - tree->viewport()->height();
    int editorChrome = m_tabs->tabBar()->sizeHint().height() + 8 +
                       2 * static_cast<int>(m_editor->document()->documentMargin());
    if (m_editor->isVisible()) editorChrome = m_tabs->height() - m_editor->viewport()->height();
    const int forLog =
        total - m_splitter->handleWidth() - editorChrome - kWantEditorLines * line - lowerChrome;
    const int rows = std::clamp(forLog / std::max(1, logRow), kMinLogLines, kWantLogLines);
    const int lower = lowerChrome + rows * logRow;
    m_splitter->setSizes({std::max(0, total - lower - m_splitter->handleWidth()), lower});
}

void SourceWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Once the window system has put the frame around it, the whole frame must be on the
    // screen: a frame larger than the one assumed is pulled back in.
    // A window manager may place a new window by its own rule (openbox centres a window over
    // the one it belongs to) before or after taking the position asked for: the placement is
    // asked for again until the window is where it was placed.
    for (int delay : {200, 700, 1500}) {
        QTimer::singleShot(delay, this, [this, last = delay == 1500] {
            if (!isVisible()) return;
            if (m_fitPending && m_placedAt.isValid() &&
                QRect(frameGeometry().topLeft(), size()) != m_placedAt) {
                SetClientSize(m_placedAt.size());
                move(m_placedAt.topLeft());
            }
            KeepOnScreen();
            if (m_fitPending) FitPanes();
            if (last && std::exchange(m_fitPending, false)) {
                // Where the window system put it: a later move or resize is the user's.
                m_placedAt = QRect(frameGeometry().topLeft(), size());
            }
        });
    }
}

void SourceWindow::KeepOnScreen() {
    if (!isVisible()) return;
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    QRect f = frameGeometry();
    if (room.contains(f)) return;
    const QSize frame = f.size() - geometry().size();
    // A frame wider or higher than assumed is first made smaller where it sticks out, so that
    // it keeps its edge beside the panel; only what is still outside is moved in.
    QSize client = size();
    if (f.right() > room.right())
        client.setWidth(std::max(minimumWidth(), client.width() - (f.right() - room.right())));
    if (f.bottom() > room.bottom())
        client.setHeight(std::max(minimumHeight(), client.height() - (f.bottom() - room.bottom())));
    client.setWidth(std::min(client.width(), room.width() - frame.width()));
    client.setHeight(std::min(client.height(), room.height() - frame.height()));
    f.setSize(client + frame);
    f.moveRight(std::min(f.right(), room.right()));
    f.moveBottom(std::min(f.bottom(), room.bottom()));
    f.moveLeft(std::max(f.left(), room.left()));
    f.moveTop(std::max(f.top(), room.top()));
    resize(client);
    move(f.topLeft());
    if (m_placedAt.isValid()) m_placedAt = QRect(f.topLeft(), client);
    FitPanes();
}

bool SourceWindow::MovedByUser() const {
    return !m_placedAt.isValid() || QRect(frameGeometry().topLeft(), size()) != m_placedAt;
}

QFont SourceWindow::ZoomedFixedFont() {
    // The program's zoom is the application font's size against the system's.
    const double zoom = QApplication::font().pointSizeF() /
                        QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(font.pointSizeF() * zoom);
    return font;
}

void SourceWindow::ApplyZoom() {
    // The fixed-pitch views carry a font of their own: zoomed here; everything else follows
    // the application's font. The buttons are measured again in one row.
    if (!m_oneRow) {
        m_oneRow = true;
        m_buttons->removeWidget(m_loadButton);
        m_buttons->addWidget(m_loadButton, 0, 4);
    }
    const QFont fixed = ZoomedFixedFont();
    m_editor->setFont(fixed);
    m_listing->setFont(fixed);
    for (QTreeView* view : m_log->findChildren<QTreeView*>())
        view->setFont(fixed);
    if (m_reference)
        for (QAbstractItemView* view : m_reference->findChildren<QAbstractItemView*>())
            view->setFont(fixed);
}

void SourceWindow::PanelZoomed() {
    ApplyZoom();
    // Placed again for the panel's new size, unless the user has moved or resized it.
    if (!isVisible() || MovedByUser()) return;
    PutPanelBack();
    PlaceBesidePanel();
}

void SourceWindow::SettlePanel(const QPoint& at) {
    // The window manager may leave a moved window a border's width off: asked again, twice.
    QPointer<QWidget> panel = m_link.PanelWindow();
    for (int delay : {200, 700, 1500})
        QTimer::singleShot(delay, this, [panel, at] {
            if (panel && panel->pos() != at && (panel->pos() - at).manhattanLength() <= 4)
                panel->move(at);
        });
}

void SourceWindow::PutPanelBack() {
    QWidget* panel = m_link.PanelWindow();
    // Within a few pixels of where it was pushed (a window manager may round the position by
    // its border), the user has not moved it.
    if (panel && m_panelHome && (panel->pos() - m_panelMovedTo).manhattanLength() <= 4) {
        const QPoint home = *m_panelHome;
        panel->move(home);
        SettlePanel(home);
    }
    m_panelHome.reset();
}

void SourceWindow::SetStatus(const QString& text) {
    m_status->setText(text);
    m_seenLiveLine = m_link.LiveLine();
    tavio::a11y::LiveTextChanged(m_status);
}

QString SourceWindow::StatusText() const {
    return m_status->text();
}

void SourceWindow::UpdateTitle() {
    // A source that has no file yet is shown under a fixed name; otherwise the last part of the
    // path is enough.
    const QString name = m_path.isEmpty() ? QStringLiteral("無題") : m_path.section('/', -1);
    setWindowTitle(
        QString("%1%2 - %3").arg(m_editor->document()->isModified() ? "*" : "", name, kTitle));
}

// ---------------------------------------------------------------------------------------------
// Assembling

void SourceWindow::Assemble() {
    m_assembleTimer->stop();
    const QByteArray text = SourceForAssembler(m_editor->document()->toRawText());
    m_assembly =
        tavio::Assemble(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    m_assembled = true;
    // The first program-area byte each line placed.
    m_lineAddress.assign(static_cast<std::size_t>(m_editor->blockCount()), -1);
    for (int i = CProcessor::kDataArea - 1; i >= 0; --i) {
        const std::uint32_t line = m_assembly.origin[static_cast<std::size_t>(i)].line;
        if (line != 0 && line <= m_lineAddress.size()) m_lineAddress[line - 1] = i;
    }
    m_relatable = AssemblyMatchesLoad();
    m_dirty = true;  // the PC line is found again from these line numbers
    m_editor->UpdateMargin();
}

bool SourceWindow::AssemblyMatchesLoad() const {
    if (!m_loaded.valid || m_assembly.ErrorCount() != 0) return false;
    for (std::size_t i = 0; i < m_loaded.placed.size(); ++i) {
        const bool placed = m_assembly.origin[i].line != 0;
        if (placed != m_loaded.placed[i]) return false;
        if (placed && m_assembly.image[i] != m_loaded.image[i]) return false;
    }
    return true;
}

// For callers that need the text as it is now, such as a breakpoint set right after typing: it
// assembles only when an edit came since the last assembly, and brings the diagnostics up to date
// with it.
const tavio::Assembly& SourceWindow::CurrentAssembly() {
    if (!m_assembled) {
        Assemble();
        ShowDiagnostics();
    }
    return m_assembly;
}

// Unlike AssembledAddressOfLine this may assemble, so it is for user actions; the paint callbacks
// use the other one.
int SourceWindow::AddressOfLine(int block) {
    CurrentAssembly();
    return AssembledAddressOfLine(block);
}

int SourceWindow::AssembledAddressOfLine(int block) const {
    // Lines added since the last assembly may lie past the end of the table: with 10 lines
    // assembled, block 10 gives -1 until the next assembly.
    if (block < 0 || block >= static_cast<int>(m_lineAddress.size())) return -1;
    return m_lineAddress[static_cast<std::size_t>(block)];
}

void SourceWindow::ShowDiagnostics() {
    std::vector<CodeEditor::Mark> marks;
    m_diagnostics->clear();
    // The first kShownDiagnostics are listed and underlined, and a last line counts the rest:
    // a source of a hundred thousand wrong lines would otherwise cost seconds and much memory.
    const std::size_t all = m_assembly.diagnostics.size();
    const std::size_t shown = std::min(all, kShownDiagnostics);
    for (std::size_t i = 0; i < shown; ++i) {
        const tavio::Diagnostic& d = m_assembly.diagnostics[i];
        const bool error = tavio::SeverityOf(d.code) == tavio::Severity::Error;
        const QString message = DiagnosticMessage(d);
        marks.push_back({static_cast<int>(d.line) - 1, static_cast<int>(d.column) - 1,
                         static_cast<int>(d.length), error, message});
        auto* item = new QListWidgetItem(DiagnosticLine(d), m_diagnostics);
        item->setData(Qt::UserRole, static_cast<int>(d.line));
        item->setData(Qt::UserRole + 1, static_cast<int>(d.column));
    }
    if (all > shown)
        new QListWidgetItem(QString("ほかに %1 件あります (最初の %2 件を表示しています)")
                                .arg(all - shown)
                                .arg(shown),
                            m_diagnostics);
    m_editor->SetDiagnostics(std::move(marks));
    const int count = m_diagnostics->count();
    m_lower->setTabText(
        1, count ? QString("エラーと警告 %1(&E)").arg(count) : QStringLiteral("エラーと警告(&E)"));
}

void SourceWindow::JumpToDiagnostic(int row) {
    const QListWidgetItem* item = m_diagnostics->item(row);
    if (!item) return;
    const QTextBlock block =
        m_editor->document()->findBlockByNumber(item->data(Qt::UserRole).toInt() - 1);
    // The line may have been deleted since the assembly that reported it; then there is nowhere to
    // jump.
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // The line may also have become shorter. block.length() counts the separator, so length - 1 is
    // the end of the text: column 9 on a line that now reads "NOP" gives clamp(8, 0, 3), the
    // position after the P.
    cursor.setPosition(block.position() + std::clamp(item->data(Qt::UserRole + 1).toInt() - 1, 0,
                                                     std::max(0, block.length() - 1)));
    m_tabs->setCurrentWidget(m_editor);
    m_editor->setTextCursor(cursor);
    m_editor->centerCursor();
    m_editor->setFocus(Qt::OtherFocusReason);
}

bool SourceWindow::AssembleAndLoad() {
    Assemble();
    ShowDiagnostics();
    const std::size_t errors = m_assembly.ErrorCount();
    if (errors) {
        m_lower->setCurrentWidget(m_diagnostics);
        SetStatus(QString("エラーが %1 個あるので読み込みません").arg(errors));
        return false;
    }
    m_link.LoadImage(m_assembly.image, "ソースを読み込みました");
    m_loaded = {};
    m_loaded.valid = true;
    m_loaded.image = m_assembly.image;
    for (std::size_t i = 0; i < m_loaded.placed.size(); ++i)
        m_loaded.placed[i] = m_assembly.origin[i].line != 0;
    m_relatable = true;
    const auto placed = std::count(m_loaded.placed.begin(), m_loaded.placed.end(), true);
    const std::size_t warnings = m_assembly.diagnostics.size() - errors;
    SetStatus(warnings ? QString("読み込みました: %1 バイト, 警告 %2 個").arg(placed).arg(warnings)
                       : QString("読み込みました: %1 バイト").arg(placed));
    m_dirty = true;
    Sync();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Following PC

bool SourceWindow::MemoryFromSource() const {
    // Compares only the bytes the source placed. A program that writes to other cells is still
    // followed in the source; one that changes a placed byte is followed in the disassembly until
    // that byte has its loaded value again.
    if (!m_loaded.valid) return false;
    const auto& memory = m_link.Machine().Processor().m_memory;
    for (std::size_t i = 0; i < m_loaded.placed.size(); ++i)
        if (m_loaded.placed[i] && memory[i] != m_loaded.image[i]) return false;
    return true;
}

void SourceWindow::MachineChanged() {
    m_dirty = true;
    // A step, a load or a step back shows in the log at once; the ticks of a running clock
    // are taken in at the frame rate, so that the log never slows the run.
    if (m_link.IsRunning()) return;
    m_log->SetCounting(false);
    if (m_log->isVisible()) m_log->Update();
    if (m_frameTimer->isActive() && m_frameTimer->interval() != kFrameMs)
        m_frameTimer->start(kFrameMs);
}

void SourceWindow::RebuildListing() {
    const auto& memory = m_link.Machine().Processor().m_memory;
    if (m_listingValid &&
        std::equal(memory, memory + CProcessor::kMemorySize, m_listingMemory.begin()))
        return;
    std::copy(memory, memory + CProcessor::kMemorySize, m_listingMemory.begin());
    m_listingValid = true;
    const QStringList lines = QString::fromStdString(tavio::DisassembleMemory(memory)).split('\n');
    QTextDocument* document = m_listing->document();
    if (!m_listingLines.isEmpty() && m_listingLines.size() == document->blockCount()) {
        // Only the lines between the unchanged start and the unchanged end are replaced (a
        // store into data, an edit of an operand: the walk falls back into step soon after),
        // so only they are laid out, coloured and painted.
        const qsizetype oldCount = m_listingLines.size(), newCount = lines.size();
        qsizetype first = 0;
        while (first < oldCount && first < newCount && lines[first] == m_listingLines[first])
            ++first;
        qsizetype tail = 0;
        while (tail < oldCount - first && tail < newCount - first &&
               lines[newCount - 1 - tail] == m_listingLines[oldCount - 1 - tail])
            ++tail;
        const qsizetype oldEnd = oldCount - tail, newEnd = newCount - tail;
        const QStringList replacement = lines.mid(first, newEnd - first);
        QTextCursor cursor(document);
        const auto blockAt = [&](qsizetype i) {
            return document->findBlockByNumber(static_cast<int>(i));
        };
        if (oldEnd > first && newEnd > first) {
            const QTextBlock last = blockAt(oldEnd - 1);
            cursor.setPosition(blockAt(first).position());
            cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(replacement.join('\n'));
        } else if (newEnd > first) {  // lines inserted
            if (first < oldCount) {
                cursor.setPosition(blockAt(first).position());
                cursor.insertText(replacement.join('\n') + '\n');
            } else {
                cursor.movePosition(QTextCursor::End);
                cursor.insertText('\n' + replacement.join('\n'));
            }
        } else if (oldEnd > first) {  // lines removed, with one of their line ends
            if (oldEnd < oldCount) {
                cursor.setPosition(blockAt(first).position());
                cursor.setPosition(blockAt(oldEnd).position(), QTextCursor::KeepAnchor);
            } else {
                const QTextBlock before = blockAt(first - 1);
                cursor.setPosition(before.position() + before.length() - 1);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            }
            cursor.removeSelectedText();
        }
    } else {
        const int scroll = m_listing->verticalScrollBar()->value();
        m_listing->setPlainText(lines.join('\n'));
        m_listing->verticalScrollBar()->setValue(scroll);
    }
    m_listingLines = lines;
    m_listingAddress.clear();
    for (const QString& line : lines)
        m_listingAddress.push_back(ListingLineAddress(line));
}

void SourceWindow::SyncFrame() {
    // While the clock runs, the window follows it kRunFrameMs apart: the PC line, the listing
    // and the log then move a few times a second, each time to the latest state, which is as
    // much as anyone can read of a clock ticking every few milliseconds; at every frame they
    // would cost several times what the panel costs. A stopped clock's steps show at the
    // frame they happened in (MachineChanged sets the frame rate again).
    const int interval = m_link.IsRunning() ? kRunFrameMs : kFrameMs;
    if (m_frameTimer->interval() != interval) m_frameTimer->start(interval);
    SyncViews();
}

void SourceWindow::Sync() {
    CurrentAssembly();  // the PC line from the line numbers of the text as it is now
    SyncViews();
}

void SourceWindow::SyncViews() {
    m_dirty = false;
    // The log is brought up to date only where it can be seen; a step back or a read of its
    // text brings it up to date however long it was hidden.
    // A clock that brings more phases than can be read between two updates has them counted
    // on one line until it stops.
    const std::uint64_t phases = m_link.Machine().Phases();
    if (!m_link.IsRunning())
        m_log->SetCounting(false);
    else if (phases - m_syncPhases > kReadableLines)
        m_log->SetCounting(true);
    m_syncPhases = phases;
    if (m_log->isVisible()) m_log->Update();
    const tavio::Machine& machine = m_link.Machine();
    // Once halted, where it stopped: the HLT's line, not the address after it.
    const int pc =
        machine.Processor().m_halted ? machine.InstructionAddress() : machine.Current().address;
    const bool fromSource = MemoryFromSource();
    // Until the pause after typing assembles the text again, the highlight stays on the text
    // it was on (its cursor follows the edit); then the new line numbers place it.
    const bool relatable = fromSource && (m_relatable || !m_assembled);
    if (fromSource && m_assembled && m_relatable) {
        const std::uint32_t line = m_assembly.origin[static_cast<std::size_t>(pc)].line;
        m_editor->SetCurrentBlock(line != 0 ? static_cast<int>(line) - 1 : -1, true);
    } else if (!relatable) {
        m_editor->SetCurrentBlock(-1, false);
    }
    // The listing is kept live whenever it is shown or followed.
    if (!relatable || m_tabs->currentWidget() == m_listing) {
        RebuildListing();
        const auto it = std::find(m_listingAddress.begin(), m_listingAddress.end(), pc);
        m_listing->SetCurrentBlock(
            it == m_listingAddress.end() ? -1 : static_cast<int>(it - m_listingAddress.begin()),
            true);
    }
    if (fromSource != m_followingSource) {
        m_followingSource = fromSource;
        m_tabs->setCurrentWidget(fromSource ? m_editor : m_listing);
        if (!fromSource && m_loaded.valid)
            SetStatus("メモリはこのソースと違います: メモリの逆アセンブルで追います");
    }
    // An edit that changes what the text places: the editor is not taken from the user
    // typing in it, the status line says where PC is followed.
    if (fromSource && relatable != m_editMatchesLoad) {
        m_editMatchesLoad = relatable;
        if (!relatable)
            SetStatus(
                "ソースが読み込んだものと違います: PC は「メモリ」で追います (Ctrl+Return "
                "で読み込み直し)");
    }
    // A stop, HLT, a step or a load on the panel is the latest thing: its live line replaces
    // the status line.
    const std::string live = m_link.LiveLine();
    if (live != m_seenLiveLine) {
        m_seenLiveLine = live;
        m_status->setText(QString::fromStdString(live));
    }
}

// ---------------------------------------------------------------------------------------------
// Breakpoints and lines

void SourceWindow::ToggleBreakpoint(std::uint8_t address) {
    m_breaks.flip(address);
    SetStatus(QString("ブレークポイント %1 を%2")
                  .arg(Hex2(address), m_breaks.test(address) ? "設定" : "解除"));
    BreakpointsChanged();
}

// Assembles first if the text has changed. Lines that place no byte, and lines whose bytes all lie
// at kDataArea or above, have the address -1 and are refused with a message.
bool SourceWindow::ToggleBreakpointAtLine(int block) {
    const int address = AddressOfLine(block);
    if (address < 0) {
        SetStatus("この行は命令をプログラム領域に置きません");
        return false;
    }
    ToggleBreakpoint(static_cast<std::uint8_t>(address));
    return true;
}

void SourceWindow::MarginClicked(CodeEditor* view, int block) {
    if (view == m_editor) {
        ToggleBreakpointAtLine(block);
        return;
    }
    // Listing lines without an address take no breakpoint, and a click there does nothing.
    if (block >= 0 && block < static_cast<int>(m_listingAddress.size()) &&
        m_listingAddress[static_cast<std::size_t>(block)] >= 0)
        ToggleBreakpoint(
            static_cast<std::uint8_t>(m_listingAddress[static_cast<std::size_t>(block)]));
}

// To be called after any change of m_breaks: the link gets the whole set, and both margins are
// painted again because one address can be visible in each.
void SourceWindow::BreakpointsChanged() {
    m_link.SetBreakpoints(m_breaks);
    m_editor->UpdateMargin();
    m_listing->UpdateMargin();
}

// Selects on the panel the cells that belong to the clicked line. For the source it goes through
// the origins of all bytes, counting from the lowest: a line that placed 0A and 0B gives
// SelectCells(10, 2). For the listing the length comes from the byte at the line's address. A line
// without an address selects nothing.
void SourceWindow::ClickedLine(CodeEditor* view, int block) {
    int first = -1, count = 0;
    if (view == m_editor) {
        const tavio::Assembly& a = CurrentAssembly();
        for (std::size_t i = 0; i < a.origin.size(); ++i) {
            if (a.origin[i].line != static_cast<std::uint32_t>(block) + 1) continue;
            if (first < 0) first = static_cast<int>(i);
            ++count;
        }
    } else if (block >= 0 && block < static_cast<int>(m_listingAddress.size())) {
        first = m_listingAddress[static_cast<std::size_t>(block)];
        if (first >= 0)
            count = static_cast<int>(
                tavio::ListingLength(m_listingMemory[static_cast<std::size_t>(first)]));
        count = std::max(count, 1);
    }
    if (first >= 0) m_link.SelectCells(first, count);
}

bool SourceWindow::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress && object->isWidgetType() &&
        static_cast<QWidget*>(object)->window() == this) {
        // A key the focused control leaves alone travels on to its parents: seen once only.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(object);
        // Qt offers an ignored key event to the parent widgets as the same object. Meeting that
        // pointer again on an ancestor of the last receiver means that HandleKey has already
        // declined it, so it is passed on without asking again.
        if (key == m_lastKey && m_lastReceiver && widget->isAncestorOf(m_lastReceiver)) {
            m_lastReceiver = widget;
            return false;
        }
        if (HandleKey(*key)) {
            m_lastKey = nullptr;
            return true;
        }
        m_lastKey = key;
        m_lastReceiver = widget;
        return false;
    }
    // The pointer serves only to recognise one press on its way up; a later event may be created
    // at the same address, so it is forgotten on release.
    if (event->type() == QEvent::KeyRelease) m_lastKey = nullptr;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Mouse events of a scroll area arrive at its viewport, so the viewports are compared, not
        // the editors.
        CodeEditor* view = object == m_editor->viewport()    ? m_editor
                           : object == m_listing->viewport() ? m_listing
                                                             : nullptr;
        if (view && mouse->button() == Qt::LeftButton)
            ClickedLine(view, view->cursorForPosition(mouse->position().toPoint()).blockNumber());
    }
    return QMainWindow::eventFilter(object, event);
}

// ---------------------------------------------------------------------------------------------
// Files and questions

bool SourceWindow::HasUnsavedSource() const {
    return m_editor->document()->isModified() && !m_editor->document()->isEmpty();
}

SourceWindow::Answer SourceWindow::Ask(QWidget* parent, const QString& title,
                                       const QString& question) {
    if (Answerer()) return Answerer()(question);
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton("保存する", QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton("保存しない", QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton("キャンセル", QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == save      ? Answer::Save
           : box.clickedButton() == discard ? Answer::Discard
                                            : Answer::Cancel;
}

bool SourceWindow::AskToSave(const QString& question) {
    if (!HasUnsavedSource()) return true;
    switch (Ask(this, kTitle, question)) {
        case Answer::Save: return SaveSource();
        case Answer::Discard: return true;
        case Answer::Cancel: return false;
    }
    return false;
}

bool SourceWindow::MayClosePanel() {
    if (!HasUnsavedSource()) return true;
    if (!isVisible()) Toggle();
    return AskToSave(kUnsavedSourceQuestion);
}

void SourceWindow::closeEvent(QCloseEvent* event) {
    // The close box hides the window, like F12: the source stays, nothing is asked.
    event->ignore();
    // Toggle would show a hidden window, hence the test.
    if (isVisible()) Toggle();
}

bool SourceWindow::OpenSource() {
    if (!AskToSave("ソースが保存されていません. 別のソースを開く前に保存しますか?")) return false;
    const QString path = ChooseFile(this, true);
    return !path.isEmpty() && OpenSourceFile(path);
}

void SourceWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void SourceWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    if (!AskToSave("ソースが保存されていません. 別のソースを開く前に保存しますか?")) return;
    OpenSourceFile(urls.front().toLocalFile());
}

bool SourceWindow::OpenSourceFile(const QString& path) {
    if (path.endsWith(".tavx", Qt::CaseInsensitive)) {
        // An exercise: its task in the pane, its starter in the editor as a new source, so
        // that a save asks for a name and never writes the exercise file.
        QString starter;
        const QString problem = m_exercise->Open(path, starter);
        if (!problem.isEmpty()) {
            QMessageBox::warning(this, kTitle, problem);
            return false;
        }
        m_editor->setPlainText(starter);
        m_editor->document()->setModified(false);
        m_path.clear();
        m_loaded = {};
        UpdateTitle();
        Assemble();
        return true;
    }
    CFile file;
    CFileException error;
    file.SetDataTimeout(kOpenDataTimeoutMs);
    if (!file.Open(path.toStdString(), CFile::modeRead | CFile::modeNoWait, &error)) {
        QMessageBox::warning(this, kTitle, QString::fromStdString(error.GetErrorMessage()));
        return false;
    }
    file.SetReadLimit(kSourceLimit + 1);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        bytes.append(buffer, static_cast<qsizetype>(n));
        if (static_cast<unsigned long long>(bytes.size()) > kSourceLimit) break;
    }
    if (!file.Close() || file.Failed()) {
        QMessageBox::warning(this, kTitle, QString::fromStdString(file.Error().GetErrorMessage()));
        return false;
    }
    if (static_cast<unsigned long long>(bytes.size()) > kSourceLimit) {
        QMessageBox::warning(this, kTitle,
                             "32 KB を超えるファイルはソースウィンドウでは開けません "
                             "(大きなソースは tavio asm と tavio check で扱えます).\n\n" +
                                 path);
        return false;
    }
    // Line ends, the byte-order mark and lone CRs are kept in m_form, so a save writes them back.
    QString text;
    SourceForm form;
    // A file that is not UTF-8 would not come back byte for byte from a save: not opened.
    if (!SourceFromFile(bytes, text, form)) {
        QMessageBox::warning(this, kTitle, "UTF-8 のテキストではないので開けません.\n\n" + path);
        return false;
    }
    m_form = form;
    m_editor->setPlainText(text);
    m_editor->document()->setModified(false);
    m_path = path;
    m_loaded = {};
    UpdateTitle();
    Assemble();
    ShowDiagnostics();
    SetStatus("開きました: " + path);
    m_dirty = true;
    return true;
}

bool SourceWindow::SaveSource() {
    if (m_path.isEmpty()) return SaveSourceAs();
    return SaveSourceTo(m_path);
}

bool SourceWindow::SaveSourceAs() {
    const QString path = ChooseFile(this, false);
    return !path.isEmpty() && SaveSourceTo(WithSourceSuffix(path));
}

bool SourceWindow::SaveSourceTo(const QString& path) {
    // The student's work is an ordinary source: an exercise file is never written over.
    if (path.endsWith(".tavx", Qt::CaseInsensitive)) {
        QMessageBox::warning(
            this, kTitle,
            "課題ファイル (.tavx) には保存しません. .tas の名前で保存してください.\n\n" + path);
        return false;
    }
    const QByteArray bytes = SourceToFile(m_editor->document()->toRawText(), m_form);
    CFile file;
    CFileException error;
    if (!file.Open(path.toStdString(), CFile::modeCreate | CFile::modeWrite, &error)) {
        QMessageBox::warning(this, kTitle, QString::fromStdString(error.GetErrorMessage()));
        return false;
    }
    // Only a file complete on the disk replaces the old one (CFile's safe save): Close fails,
    // and leaves the old file as it was, when the write failed.
    file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!file.Close()) {
        QMessageBox::warning(this, kTitle, QString::fromStdString(file.Error().GetErrorMessage()));
        return false;
    }
    m_path = path;
    m_editor->document()->setModified(false);
    UpdateTitle();
    SetStatus("保存しました: " + path);
    return true;
}

}  // namespace tavio::views
