/*
 * Ties one document to a grid, a results pane, a status bar and the commands of a window. Commands
 * change the parameter store and the document, then refresh the grid; stream and mode changes pass
 * through onStreamsTabBarChanged(), which picks or creates a view set. Searches and saves run as
 * drive tasks through launchTask(), with setIdle() switching the commands around them. I/O
 * failures come back through ioStatusCallback(), which may block its thread on a question asked
 * here. The destructor ends the task first, since it works on this window's buffers.
 */
#include "gui/hexview/hex_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QThread>
#include <QVBoxLayout>

#include "engine/io/io_hook.h"
#include "engine/runtime/io_status.h"
#include "gui/app/file_icon_provider.h"
#include "gui/app/formatter.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/window_placement.h"
#include "gui/hexview/attributes_box.h"
#include "gui/hexview/copy_to_clipboard_helper.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/find_results_view.h"
#include "gui/hexview/go_to_box.h"
#include "gui/hexview/hex_document.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/hexview/save_file_task.h"
#include "gui/hexview/search_data_dialog.h"
#include "gui/hexview/search_result_list.h"
#include "gui/hexview/search_task.h"
#include "gui/hexview/selection_dialog.h"
#include "gui/hexview/status_bar.h"
#include "gui/tasks/blocking_connection.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/task_wiring.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/app/double_action.h"
#include "gui/widgets/main_window_status_bar.h"
#include "gui/widgets/tab_box_widget.h"

namespace HEXView {

namespace {

// The numbers are the keys passed to the parameter store, so a changed value would read and write
// another setting. kParamBottomBox and kParamDecorated hold the two splitter heights, results pane
// and view area.
enum Param {
    kParamAnsi = 103,
    kParamOem = 104,
    kParamUnicode = 105,
    kParamUnicodePlus = 106,
    kParamToolBar = 107,
    kParamToolBarText = 108,
    kParamStatusBar = 109,
    kParamFindResult = 110,
    kParamMode = 111,
    kParamGoToMode = 112,
    kParamWidth = 113,
    kParamHeight = 114,
    kParamX = 115,
    kParamY = 116,
    kParamMaximized = 117,
    kParamBottomBox = 118,
    kParamDecorated = 119,
};

// The status code at which ioStatusCallback() gives up at once, without counting attempts.
constexpr uint32_t kEngineReadError = 0x2B810000;

CParamStore& params() { return CParamStore::instance(); }

COvzParam::EnumValueId enumValue(int value) { return static_cast<COvzParam::EnumValueId>(value); }

// The command table: texts, status tips, shortcuts and icon names.
struct CommandText {
    const char* text;
    // May be null; retranslateActions() then sets an empty tip.
    const char* tip;
};

// Indexed by CHexView::Command, like kCommandIcons, so a new command needs an entry at the same
// place in both tables. The macro only marks the strings for translation; tr() looks them up in
// retranslateActions(), which lets the texts follow a change of language.
const CommandText kCommandTexts[CHexView::cmdCount] = {
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Exit"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Exit from Text/hexadecimal Viewer")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Copy"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Copy selection to the Clipboard")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Find"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Find the specified text")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Find Next"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Find Next")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Find Previous"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Find Previous")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Find All..."),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Find all matches of the specified text")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "New tab"), QT_TRANSLATE_NOOP("HEXView::CHexView", "New tab")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "ANSI Column"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the ANSI column")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "OEM Column"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the OEM column")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "UNICODE Column"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the UNICODE column")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "UNICODE+ Column"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the UNICODE+ column")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "ToolBar"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the toolbar")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Toolbar Button Text"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the tool button text")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Status Bar"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the status bar")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Find results view"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Show or hide the find results view")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Data"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Hexadecimal mode")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Text"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Text mode")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "ANSI mode"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Ansi mode")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "UNICODE mode"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Unicode mode")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "UNICODE+ mode"), QT_TRANSLATE_NOOP("HEXView::CHexView", "Unicode+ mode")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Select..."), QT_TRANSLATE_NOOP("HEXView::CHexView", "Select area")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Select All"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Select entire area")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Save to Binary File..."),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Save selected area to binary file")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Save to Hexadecimal File..."),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Save selected area to hexadecimal file")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Stop"),
     QT_TRANSLATE_NOOP("HEXView::CHexView", "Stop current process(Esc)")},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Open in new window as Data"), nullptr},
    {QT_TRANSLATE_NOOP("HEXView::CHexView", "Open in new window as Text"), nullptr},
};

// A null entry means a command without an icon.
const char* const kCommandIcons[CHexView::cmdCount] = {nullptr,
                                                       nullptr,
                                                       "find",
                                                       "findnext",
                                                       "findprev",
                                                       "find",
                                                       nullptr,
                                                       "ansi",
                                                       "oem",
                                                       "unicode",
                                                       "unicodeplus",
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       "ansi",
                                                       "unicode",
                                                       "unicodeplus",
                                                       "select",
                                                       "selectall",
                                                       "savetobinaryfile",
                                                       "savetohexfile",
                                                       "stop",
                                                       nullptr,
                                                       nullptr};

}  // namespace

CHexView::CHexView(IRIO* object, const QString& name, bool, QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), m_name(name)
{
    // Without an object the window stays without a document. The destructor, resizeEvent() and
    // changeEvent() test m_document for this case.
    if (object == nullptr) return;
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowTitle(tr("Text/hexadecimal View - %1").arg(m_name));
    // The hook is static, so the status carries the window as its context. Both are set before the
    // status goes to the streams, so an I/O failure while they are being built already finds the
    // hook.
    m_status = std::make_unique<CRIoStatus>();
    m_status->hook = &CHexView::ioStatusCallback;
    m_status->hookContext = this;
    m_document = std::make_unique<CHexDocument>();
    m_document->setRoot(new CObjectStreams(object, m_status.get(), name));
    connect(this, &CHexView::IROIWriteFailed, this, &CHexView::_onIROIWriteFailed);

    // The order matters: menus and tool bar use the actions, the results pane asks for the
    // document's data source, and applySettingsAtStart() touches all the widgets built here.
    buildActions();
    buildMenus();
    buildToolBar();
    m_statusBar = new CStatusBar(this);
    setStatusBar(m_statusBar);
    buildCentralWidget();

    applySettingsAtStart();
    // A widget placed in a tool bar is shown and hidden through the action that addWidget()
    // returned, so the action is switched and not the box.
    if (m_attributesBox->fill(m_document.get())) {
        m_attributesAction->setVisible(true);
        m_attributesSeparator->setVisible(true);
    } else {
        m_attributesAction->setVisible(false);
        m_attributesSeparator->setVisible(false);
    }
    // applySettingsAtStart() has already created the first view set, so this call finds it and
    // does not apply the settings a second time.
    rebuildModeTabs();
    _updateStatusBar();
    m_grid->setFocus();
}

CHexView::~CHexView()
{
    if (!m_document) return;
    // The task reads this window's buffers: it ends first.
    stopOwnTask();
    const QList<int> sizes = m_splitter->sizes();
    // Index 0 is the view area and index 1 the results pane; applySettingsAtStart() reads them
    // back in the same roles.
    if (sizes.size() == 2) {
        params().setInt(kParamBottomBox, sizes.at(1));
        params().setInt(kParamDecorated, sizes.at(0));
    }
    if (m_searchParameters.set) {
        // The dialog is never shown here. It is made because it knows how to write search
        // parameters to the settings.
        CSearchDataDialog dialog(this);
        dialog.setParameters(m_searchParameters);
        dialog.saveSettings();
    }
    params().setBool(kParamFindResult, resultsViewShown());
    // The grid draws the document's views: it goes while they still exist
    // (the focus it gives up on the way still reaches them).
    delete m_decorated;
    // Left to the base class, the grid would be deleted after m_document, because members are
    // destroyed before QObject deletes the children.
    m_decorated = nullptr;
    m_grid = nullptr;
}

// Cancels the running task and waits for its end. m_closing is set first, so a write failure from
// now on is skipped without a question. The wait is cut into 20 ms pieces, between which calls
// posted to this window are delivered. A task thread blocked in invokeBlocking() needs that
// delivery; a single long wait would leave both threads waiting for each other.
void CHexView::stopOwnTask()
{
    if (!m_task) return;
    m_closing = true;
    if (!m_task->isFinished()) {
        m_task->cancel();
        // Cancelling the status as well reaches the I/O made through it, beside the task's own
        // cancel flag.
        CRIoStatus::RequestCancel(m_status.get());
        // A write failure's question waits for this thread: it is answered
        // (no retry) while the task winds down.
        while (!m_task->wait(20)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    m_task = DriveTaskPtr();
}

QAction* CHexView::action(Command command) const { return m_actions[command]; }

screenbuffer::CDataBuffer* CHexView::currentDataBuffer() const
{
    return m_document ? m_document->currentDataBuffer() : nullptr;
}

screenbuffer::IDataFile* CHexView::currentDataSource() const
{
    return m_document ? static_cast<screenbuffer::IDataFile*>(m_document->dataFile()) : nullptr;
}

i64 CHexView::currentPosition() const
{
    screenbuffer::CDataBuffer* buffer = currentDataBuffer();
    return buffer == nullptr ? 0 : buffer->currentOffset();
}

// The buffer's range includes its last byte: 0x10 to 0x1F gives a length of 0x1F - 0x10 + 1 = 16.
// Without a buffer both results are 0.
void CHexView::selection(int64_t& first, int64_t& length) const
{
    first = 0;
    length = 0;
    screenbuffer::CDataBuffer* buffer = currentDataBuffer();
    if (buffer == nullptr) return;
    const screenbuffer::CDataBuffer::Range range = buffer->selection();
    first = range.first;
    length = range.last - range.first + 1;
}

screenbuffer::CViewBase* CHexView::gridView()
{
    CViewSet* set = m_document ? m_document->currentViewSet() : nullptr;
    return set == nullptr ? nullptr : set->view(m_textViewKind);
}

// Returns the data view even while a text view is on screen, so column settings can be read and
// changed in either mode.
screenbuffer::CDataView* CHexView::gridDataView()
{
    CViewSet* set = m_document ? m_document->currentViewSet() : nullptr;
    return set == nullptr ? nullptr : set->dataView();
}

void CHexView::buildActions()
{
    for (int i = 0; i < cmdCount; ++i) {
        auto* action = new CDoubleAction(this);
        if (kCommandIcons[i] != nullptr)
            action->setIcon(CFileIconProvider::instance().actionIcon(QString::fromLatin1(kCommandIcons[i])));
        m_actions[i] = action;
    }
    m_actions[cmdExit]->setShortcut(QKeySequence(QStringLiteral("Alt+X")));
    // On macOS, Qt moves an action with a text such as "Exit" to the application menu; this role
    // keeps it in the File menu.
    m_actions[cmdExit]->setMenuRole(QAction::NoRole);
    m_actions[cmdCopy]->setShortcut(QKeySequence::Copy);
    m_actions[cmdFind]->setShortcut(QKeySequence::Find);
    m_actions[cmdFindNext]->setShortcut(QKeySequence::FindNext);
    m_actions[cmdFindPrevious]->setShortcut(QKeySequence::FindPrevious);
    m_actions[cmdNewTab]->setShortcut(QKeySequence(QStringLiteral("Shift+T")));
    m_actions[cmdResultsView]->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    m_actions[cmdSelectAll]->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    m_actions[cmdStop]->setShortcut(QKeySequence(Qt::Key_Escape));
    for (Command c :
         {cmdAnsiColumn, cmdOemColumn, cmdUnicodeColumn, cmdUnicodePlusColumn, cmdToolBar, cmdToolButtonText,
          cmdStatusBar, cmdResultsView, cmdData, cmdText, cmdAnsiMode, cmdUnicodeMode, cmdUnicodePlusMode})
        m_actions[c]->setCheckable(true);
    // These wait for a state: copying for a first selection, saving for one longer than a byte,
    // repeating for a single find, and stopping for a running task.
    for (Command c : {cmdCopy, cmdFindNext, cmdFindPrevious, cmdSaveBinary, cmdSaveHex, cmdStop})
        m_actions[c]->setEnabled(false);
    m_actions[cmdStatusBar]->setChecked(params().getBool(kParamStatusBar));
    m_closeTab = new QAction(this);
    m_closeAllTabs = new QAction(this);
    retranslateActions();

    // The slots hang on triggered(), which setChecked() does not emit. Code can therefore correct
    // a check mark without running the command or writing its setting. For checkable actions,
    // triggered() also passes the new state to the slot.
    connect(m_actions[cmdExit], &QAction::triggered, this, &CHexView::onClose);
    connect(m_actions[cmdCopy], &QAction::triggered, this, &CHexView::copyToClipboard);
    connect(m_actions[cmdFind], &QAction::triggered, this, &CHexView::find);
    connect(m_actions[cmdFindNext], &QAction::triggered, this, &CHexView::findNext);
    connect(m_actions[cmdFindPrevious], &QAction::triggered, this, &CHexView::findPrevious);
    connect(m_actions[cmdFindAll], &QAction::triggered, this, &CHexView::findAll);
    connect(m_actions[cmdNewTab], &QAction::triggered, this, &CHexView::newPositionTab);
    connect(m_actions[cmdAnsiColumn], &QAction::triggered, this, &CHexView::AnsiColumn);
    connect(m_actions[cmdOemColumn], &QAction::triggered, this, &CHexView::OemColumn);
    connect(m_actions[cmdUnicodeColumn], &QAction::triggered, this, &CHexView::UnicodeColumn);
    connect(m_actions[cmdUnicodePlusColumn], &QAction::triggered, this, &CHexView::UnicodePlusColumn);
    connect(m_actions[cmdToolBar], &QAction::triggered, this, &CHexView::ToolBar);
    connect(m_actions[cmdToolButtonText], &QAction::triggered, this, &CHexView::ToolButtonText);
    connect(m_actions[cmdStatusBar], &QAction::triggered, this, &CHexView::StatusBar);
    connect(m_actions[cmdResultsView], &QAction::triggered, this, &CHexView::FindResult);
    connect(m_actions[cmdData], &QAction::triggered, this, &CHexView::DataView);
    connect(m_actions[cmdText], &QAction::triggered, this, &CHexView::AnsiView);
    connect(m_actions[cmdAnsiMode], &QAction::triggered, this, &CHexView::AnsiView);
    connect(m_actions[cmdUnicodeMode], &QAction::triggered, this, &CHexView::UnicodeView);
    connect(m_actions[cmdUnicodePlusMode], &QAction::triggered, this, &CHexView::UnicodePlusView);
    connect(m_actions[cmdSelect], &QAction::triggered, this, &CHexView::select);
    connect(m_actions[cmdSelectAll], &QAction::triggered, this, &CHexView::selectAll);
    connect(m_actions[cmdSaveBinary], &QAction::triggered, this, &CHexView::saveToBinary);
    connect(m_actions[cmdSaveHex], &QAction::triggered, this, &CHexView::saveToHex);
    connect(m_actions[cmdStop], &QAction::triggered, this, &CHexView::stopTask);
    connect(m_actions[cmdOpenAsData], &QAction::triggered, this, &CHexView::onOpenInNewWindowData);
    connect(m_actions[cmdOpenAsText], &QAction::triggered, this, &CHexView::onOpenInNewWindowText);
    connect(m_closeTab, &QAction::triggered, this, &CHexView::onPosTabClose);
    connect(m_closeAllTabs, &QAction::triggered, this, &CHexView::onPosTabCloseAll);
}

void CHexView::retranslateActions()
{
    for (int i = 0; i < cmdCount; ++i) {
        m_actions[i]->setText(tr(kCommandTexts[i].text));
        m_actions[i]->setStatusTip(kCommandTexts[i].tip == nullptr ? QString() : tr(kCommandTexts[i].tip));
    }
    m_closeTab->setText(tr("Close"));
    m_closeAllTabs->setText(tr("Close All"));
}

void CHexView::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(tr("File"));
    m_fileMenu->addAction(m_actions[cmdExit]);
    m_editMenu = menuBar()->addMenu(tr("Edit"));
    m_editMenu->addAction(m_actions[cmdCopy]);
    m_editMenu->addSeparator();
    for (Command c : {cmdFind, cmdFindNext, cmdFindPrevious, cmdFindAll}) m_editMenu->addAction(m_actions[c]);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_actions[cmdNewTab]);
    m_viewMenu = menuBar()->addMenu(tr("View"));
    m_viewMenu->addAction(m_actions[cmdData]);
    m_viewMenu->addAction(m_actions[cmdText]);
    m_viewMenu->addSeparator();
    for (Command c : {cmdAnsiMode, cmdUnicodeMode, cmdUnicodePlusMode}) m_viewMenu->addAction(m_actions[c]);
    m_viewMenu->addSeparator();
    for (Command c : {cmdAnsiColumn, cmdOemColumn, cmdUnicodeColumn, cmdUnicodePlusColumn})
        m_viewMenu->addAction(m_actions[c]);
    m_viewMenu->addSeparator();
    for (Command c : {cmdToolBar, cmdToolButtonText, cmdStatusBar}) m_viewMenu->addAction(m_actions[c]);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_actions[cmdResultsView]);
    // The results pane can be shown without its menu item, as startSearch() does, so the check
    // mark is brought up to date each time the menu opens.
    connect(m_viewMenu, &QMenu::aboutToShow, this, &CHexView::showViewMenu);
    m_toolsMenu = menuBar()->addMenu(tr("Tools"));
    m_toolsMenu->addAction(m_actions[cmdStop]);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_actions[cmdSelect]);
    m_toolsMenu->addAction(m_actions[cmdSelectAll]);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_actions[cmdSaveBinary]);
    m_toolsMenu->addAction(m_actions[cmdSaveHex]);
    m_viewContextMenu = new QMenu(this);
    connect(m_viewContextMenu, &QMenu::triggered, this, &CHexView::onGotoInNewWindow);
    m_positionTabMenu = new QMenu(this);
    m_positionTabMenu->addAction(m_closeTab);
    m_positionTabMenu->addAction(m_closeAllTabs);
}

void CHexView::buildToolBar()
{
    m_toolBar = new work_arounds::waQToolBar(tr("ToolBar"), this);
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(m_toolBar);
    m_toolBar->addToolAction(m_actions[cmdFind]);
    m_toolBar->addToolAction(m_actions[cmdFindPrevious]);
    m_toolBar->addToolAction(m_actions[cmdFindNext]);
    m_toolBar->addSeparator();
    m_toolBar->addToolAction(m_actions[cmdStop]);
    m_toolBar->addSeparator();
    auto* goTo = new QWidget(m_toolBar);
    auto* goToLayout = new QHBoxLayout(goTo);
    goToLayout->setContentsMargins(0, 0, 0, 0);
    goToLayout->setSpacing(4);
    m_goToBox = new CGoToBox(goTo);
    m_unitBox = new QComboBox(goTo);
    m_unitBox->setEditable(false);
    // The order of the items gives the modes of CGoToBox: index 0 is offsets and index 1 sectors.
    m_unitBox->addItem(tr("Bytes"));
    m_unitBox->addItem(tr("Sectors"));
    goToLayout->addWidget(m_goToBox);
    goToLayout->addWidget(m_unitBox);
    m_toolBar->addWidget(goTo);
    m_toolBar->addSeparator();
    m_attributesBox = new CAttributesBox(m_toolBar);
    // The actions of the box and its separator are kept, as the constructor hides both for an
    // object without attributes to choose from.
    m_attributesAction = m_toolBar->addWidget(m_attributesBox);
    m_attributesSeparator = m_toolBar->addSeparator();
    for (Command c : {cmdAnsiColumn, cmdOemColumn, cmdUnicodeColumn, cmdUnicodePlusColumn, cmdAnsiMode, cmdUnicodeMode,
                      cmdUnicodePlusMode})
        m_toolBar->addToolAction(m_actions[c]);
    connect(m_goToBox, &CGoToBox::onValidTextChanged, this, &CHexView::onGoTo);
    connect(m_unitBox, &QComboBox::currentIndexChanged, this, &CHexView::onGoToModeChanged);
    connect(m_attributesBox, &CAttributesBox::attributeChanged, this, &CHexView::onAttributeChanged);
}

void CHexView::buildCentralWidget()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, central);
    m_viewArea = new QWidget(m_splitter);
    auto* area = new QVBoxLayout(m_viewArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    m_positionTabs = new QTabBar(m_viewArea);
    m_positionTabs->setShape(QTabBar::RoundedNorth);
    m_positionTabs->setDrawBase(false);
    m_positionTabs->setDocumentMode(true);
    m_positionTabs->setExpanding(false);
    m_positionTabs->setTabsClosable(true);
    m_positionTabs->setContextMenuPolicy(Qt::CustomContextMenu);
    m_positionTabs->hide();
    // The view area and the window own the grid and its frame as children, yet the destructor
    // deletes the frame itself.
    m_grid = new CCharBufferWidget(this, this, m_viewArea);
    m_decorated = new CDecoratedCharBufferWidget(this, m_grid, m_viewArea);
    m_modeTabs = new QTabBar(m_viewArea);
    m_modeTabs->setShape(QTabBar::RoundedSouth);
    m_modeTabs->setDrawBase(false);
    m_modeTabs->setDocumentMode(true);
    m_modeTabs->setExpanding(false);
    area->addWidget(m_positionTabs);
    area->addWidget(m_decorated, 1);
    area->addWidget(m_modeTabs);
    m_tabBox = new CTabBoxWidget(!useAlternativeLayout(), QTabBar::RoundedSouth, m_splitter);
    m_resultsView = new CFindResultsView(this, currentDataSource(), m_tabBox);
    m_tabBox->addBox(m_resultsView, tr("Find Results"));
    // The pane starts hidden and is shown by the View menu command or by a search that fills its
    // list.
    m_tabBox->hideBox(m_resultsView);
    m_splitter->addWidget(m_viewArea);
    m_splitter->addWidget(m_tabBox);
    // The other widget keeps the default factor, so a change of window height goes almost entirely
    // to the view area.
    m_splitter->setStretchFactor(0, 100);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(new CHorLineWidget(central));
    setCentralWidget(central);

    connect(m_grid, &CCharBufferWidget::selectionChanged, this, &CHexView::onSelectionChanged);
    connect(m_grid, &CCharBufferWidget::positionChanged, this, &CHexView::updateFilePos);
    connect(m_grid, &CCharBufferWidget::scrollPosChanged, this, &CHexView::_onScrollPosChanged);
    connect(m_resultsView, &CFindResultsView::continueFind, this, &CHexView::_onContinueFind);
    // The connection is kept so that rebuildModeTabs() can take it away while it changes the tabs.
    // The cast picks the overload with one argument, which marks the call as coming from the user.
    m_modeTabsConnection = connect(m_modeTabs, &QTabBar::currentChanged, this,
                                   static_cast<void (CHexView::*)(int)>(&CHexView::onStreamsTabBarChanged));
    connect(m_positionTabs, &QTabBar::tabCloseRequested, this, &CHexView::onPositionTabsCloseRequested);
    connect(m_positionTabs, &QTabBar::currentChanged, this, &CHexView::onPositionTabsChanged);
    connect(m_positionTabs, &QWidget::customContextMenuRequested, this, &CHexView::onPositionTabsContextMenuRequested);
}

void CHexView::applySettingsAtStart()
{
    StatusBar(params().getBool(kParamStatusBar));
    const int bottom = params().getInt(kParamBottomBox);
    const int top = params().getInt(kParamDecorated);
    // If either height is 0, the space is shared three to one: a splitter 800 pixels high gives
    // 600 to the view and 200 to the results.
    if (bottom != 0 && top != 0) {
        m_splitter->setSizes({top, bottom});
    } else {
        const int height = m_splitter->height();
        m_splitter->setSizes({height * 3 / 4, height / 4});
    }
    // 42 and 43 are the values that onGoToModeChanged() stores. Selecting index 1 emits the box's
    // change signal, and that switches the go-to box to sectors; index 0 is already current and
    // matches its default mode.
    m_unitBox->setCurrentIndex(static_cast<int>(params().getEnum(kParamGoToMode)) == 43 ? 1 : 0);
    const bool toolBar = params().getBool(kParamToolBar);
    m_toolBar->setVisible(toolBar);
    m_actions[cmdToolBar]->setChecked(toolBar);
    // The button text command means nothing for a hidden tool bar, so it is enabled with the bar,
    // as in ToolBar().
    m_actions[cmdToolButtonText]->setEnabled(toolBar);
    const bool buttonText = params().getBool(kParamToolBarText);
    m_toolBar->setToolButtonStyle(buttonText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    m_actions[cmdToolButtonText]->setChecked(buttonText);
    applyColumnSettings();
    applyModeSetting();
    const QRect rect(params().getInt(kParamX), params().getInt(kParamY), params().getInt(kParamWidth),
                     params().getInt(kParamHeight));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The saved rectangle is used only if it lies wholly on the primary screen; a window saved on
    // a second monitor opens at the default place.
    if (screen != nullptr && screen->geometry().contains(rect)) setGeometry(rect);
    if (params().getBool(kParamMaximized)) setWindowState(windowState() | Qt::WindowMaximized);
}

// Hides the columns whose setting is off. It does not show any: a column that is on stays as the
// view has it. The pairs join the view's column kinds 1 to 4 with their settings. A stream or mode
// visited for the first time gets a new data view, so this runs again for it.
void CHexView::applyColumnSettings()
{
    screenbuffer::CDataView* view = gridDataView();
    if (view == nullptr) return;
    const int kinds[4][2] = {{1, kParamAnsi}, {2, kParamOem}, {3, kParamUnicode}, {4, kParamUnicodePlus}};
    for (const auto& k : kinds)
        if (!params().getBool(k[1]) && view->isColumnShown(k[0])) view->toggleColumn(k[0]);
    recheckColumns();
    m_grid->refreshView();
}

// Maps the stored values 32 to 34 to the three text views and anything else to the data view. The
// slots called here write the value again, so the mode actions and the start share one path.
void CHexView::applyModeSetting()
{
    switch (static_cast<int>(params().getEnum(kParamMode))) {
    case 32:
        AnsiView(true);
        break;
    case 33:
        UnicodeView(true);
        break;
    case 34:
        UnicodePlusView(true);
        break;
    default:
        DataView(true);
        break;
    }
}

// The marks come from the view, not from the settings, so they show what the grid really draws.
void CHexView::recheckColumns()
{
    screenbuffer::CDataView* view = gridDataView();
    if (view == nullptr) return;
    m_actions[cmdAnsiColumn]->setChecked(view->isColumnShown(1));
    m_actions[cmdOemColumn]->setChecked(view->isColumnShown(2));
    m_actions[cmdUnicodeColumn]->setChecked(view->isColumnShown(3));
    m_actions[cmdUnicodePlusColumn]->setChecked(view->isColumnShown(4));
}

// Mode 0 is the data view, and 1 to 3 are the text views in the numbering of CViewSet::view().
// Column commands show in data mode only, encoding commands in text mode only. On a change to data
// mode the encoding marks stay as they were.
void CHexView::switchMode(int mode)
{
    m_actions[cmdData]->setChecked(mode == 0);
    m_actions[cmdText]->setChecked(mode != 0);
    if (mode != 0) {
        m_actions[cmdAnsiMode]->setChecked(mode == 1);
        m_actions[cmdUnicodeMode]->setChecked(mode == 2);
        m_actions[cmdUnicodePlusMode]->setChecked(mode == 3);
    }
    for (Command c : {cmdAnsiMode, cmdUnicodeMode, cmdUnicodePlusMode}) m_actions[c]->setVisible(mode != 0);
    for (Command c : {cmdAnsiColumn, cmdOemColumn, cmdUnicodeColumn, cmdUnicodePlusColumn})
        m_actions[c]->setVisible(mode == 0);
    // The kind is kept twice: here for gridView(), and in the view set so that a return to this
    // stream and mode restores it. Both are set before the grid is reset, so that it draws the new
    // view.
    m_textViewKind = mode;
    if (CViewSet* set = m_document->currentViewSet()) set->setViewKind(mode);
    m_grid->resetView();
    _updateStatusBar();
}

// The four mode slots differ only in the stored value, 31 to 34, and in the view kind, 0 to 3. The
// flag is ignored, so choosing the active mode again keeps it active; switchMode() restores the
// check mark.
void CHexView::DataView(bool)
{
    params().setEnum(kParamMode, enumValue(31));
    switchMode(0);
}

void CHexView::AnsiView(bool)
{
    params().setEnum(kParamMode, enumValue(32));
    switchMode(1);
}

void CHexView::UnicodeView(bool)
{
    params().setEnum(kParamMode, enumValue(33));
    switchMode(2);
}

void CHexView::UnicodePlusView(bool)
{
    params().setEnum(kParamMode, enumValue(34));
    switchMode(3);
}

void CHexView::toggleColumn(int kind, bool shown, int parameter)
{
    params().setBool(parameter, shown);
    screenbuffer::CDataView* view = gridDataView();
    // The view can only toggle, so its state is compared first; a call with the state already
    // reached changes nothing. The setting is written even when there is no view.
    if (view != nullptr && view->isColumnShown(kind) != shown) view->toggleColumn(kind);
    recheckColumns();
    m_grid->refreshView();
}

void CHexView::AnsiColumn(bool boolChecked) { toggleColumn(1, boolChecked, kParamAnsi); }
void CHexView::OemColumn(bool boolChecked) { toggleColumn(2, boolChecked, kParamOem); }
void CHexView::UnicodeColumn(bool boolChecked) { toggleColumn(3, boolChecked, kParamUnicode); }
void CHexView::UnicodePlusColumn(bool boolChecked) { toggleColumn(4, boolChecked, kParamUnicodePlus); }

// The command's own check mark is not set here. Qt has already changed it when the user triggers
// the action, and applySettingsAtStart() sets it separately.
void CHexView::ToolBar(bool boolChecked)
{
    params().setBool(kParamToolBar, boolChecked);
    m_actions[cmdToolButtonText]->setEnabled(boolChecked);
    m_toolBar->setVisible(boolChecked);
}

void CHexView::ToolButtonText(bool b)
{
    params().setBool(kParamToolBarText, b);
    m_toolBar->setToolButtonStyle(b ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

void CHexView::StatusBar(bool boolChecked)
{
    params().setBool(kParamStatusBar, boolChecked);
    m_statusBar->setVisible(boolChecked);
}

void CHexView::FindResult(bool boolChecked)
{
    if (boolChecked)
        m_tabBox->showBox(m_resultsView);
    else
        m_tabBox->hideBox(m_resultsView);
}

bool CHexView::resultsViewShown() const { return m_tabBox != nullptr && m_tabBox->isBoxShown(m_resultsView); }

void CHexView::showViewMenu() { m_actions[cmdResultsView]->setChecked(resultsViewShown()); }

// Without a source the unit is 512, and a unit of 0 becomes 1. The result is thus never 0, which
// _updateStatusBar() needs because it divides by it.
int CHexView::unitSize() const
{
    screenbuffer::IDataFile* source = currentDataSource();
    if (source == nullptr) return 512;
    const int unit = static_cast<int>(screenbuffer::unitSizeOf(source));
    return unit == 0 ? 1 : unit;
}

void CHexView::_updateStatusBar()
{
    screenbuffer::CDataBuffer* buffer = currentDataBuffer();
    if (buffer == nullptr || m_statusBar == nullptr) return;
    screenbuffer::IDataFile* source = currentDataSource();
    const i64 size = source->refreshSize();
    m_statusBar->setSize(size);
    // The digit count comes from the size and not from the position, so the offset field keeps its
    // width while the cursor moves.
    m_statusBar->setOffset(currentPosition(), screenbuffer::CDataView::hexDigitCount(static_cast<uint64_t>(size)));
    // Sectors count from 0: offset 0x1234 is 4660, and 4660 / 512 gives sector 9.
    m_statusBar->setSector(currentPosition() / unitSize());
    m_statusBar->setReadOnly(true);
    m_statusBar->setModified(false);
    QString column = tr("Text");
    // The column name is meaningful in the data view only; text views show the fixed word.
    if (m_textViewKind == 0) {
        screenbuffer::CDataView* view = gridDataView();
        if (view != nullptr && view->currentColumn() != nullptr) column = view->currentColumn()->title();
    }
    m_statusBar->setColumnName(column);
}

void CHexView::updateFilePos()
{
    _updatePositionTab();
    _updateStatusBar();
}

void CHexView::goTo(i64 i64Offset) { m_grid->moveCursorTo(i64Offset); }

void CHexView::selectRange(i64 i64From, i64 i64To) { m_grid->setSelection(i64From, i64To); }

void CHexView::focusView() { m_grid->setFocus(); }

void CHexView::setTemplatePos() {}

// Turns the typed text into a byte offset. In sector mode the number goes to the formatter as a
// count of sectors. Otherwise "0x100" and "1F0" are hexadecimal (256 and 496), "100" is decimal,
// and "10 kb" is a number with a unit. A letter from a to f wins over a unit: "10b" is 0x10B or
// 267, while "10 b" with its blank is ten bytes. False means no usable number; the range is left
// to onGoTo().
bool CHexView::parseGoTo(const QString& text, i64* value) const
{
    const QString t = text.trimmed();
    const int unit = unitSize();
    if (m_goToBox->mode() == 1) {
        qstring_helper::CFormatter sectors(unit, qstring_helper::kUnitSectors);
        return sectors.parseInUnit(t, 0, value);
    }
    // Offsets typed with "0x" or with a hexadecimal letter are hexadecimal;
    // a decimal number may carry a byte unit.
    static const QRegularExpression hex(QStringLiteral("^(0x)?([0-9a-f]*[a-f][0-9a-f]*|[0-9a-f]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hex.match(t);
    // The pattern also matches plain digits, so a match alone does not decide. The prefix or a
    // hexadecimal letter is needed too, or "100" would be read as 256.
    if (match.hasMatch() &&
        (!match.captured(1).isEmpty() || t.contains(QRegularExpression(QStringLiteral("[a-fA-F]"))))) {
        bool ok = false;
        // The second group leaves out the "0x". More than 64 bits fail in the conversion, and
        // values above INT64_MAX are refused before the cast could make them negative.
        const qulonglong number = match.captured(2).toULongLong(&ok, 16);
        if (!ok || number > static_cast<qulonglong>(INT64_MAX)) return false;
        *value = static_cast<i64>(number);
        return true;
    }
    qstring_helper::CFormatter bytes(unit, qstring_helper::kUnitBytes);
    i64 index = 0;
    bool missing = true;
    const QString number = bytes.splitUnit(t, &index, &missing);
    if (number.isEmpty()) return false;
    // A number without a unit is taken with unit index 0.
    return bytes.parseInUnit(number, missing ? 0 : index, value);
}

// Accepts offsets from 0 up to but not including the size: with 4096 bytes, 4095 is reached and
// 4096 brings up the question. Text that cannot be parsed leads to the same question. Answering No
// leaves the cursor where it was.
void CHexView::onGoTo(QString strLocation)
{
    screenbuffer::IDataFile* source = currentDataSource();
    if (source == nullptr) return;
    const i64 size = source->refreshSize();
    i64 value = -1;
    if (parseGoTo(strLocation, &value) && value >= 0 && value < size) {
        goTo(value);
        focusView();
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, productNameWithVersion(2, true),
                              tr("Specified offset is out of range. Would you like to move cursor to the end of data?"),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    goTo(size - 1);
    focusView();
}

void CHexView::onGoToModeChanged(int index)
{
    // The box refuses an index other than 0 and 1, such as the -1 of an emptied combo box, and
    // then the setting stays as it is.
    if (!m_goToBox->setMode(index)) return;
    params().setEnum(kParamGoToMode, enumValue(index == 0 ? 42 : 43));
}

void CHexView::find()
{
    CSearchDataDialog dialog(this);
    if (m_searchParameters.set) dialog.setParameters(m_searchParameters);
    screenbuffer::IDataFile* source = currentDataSource();
    if (source == nullptr) return;
    // The last argument is the one difference between find() and findAll(). The mode that runs
    // comes from dialog.findAll() after the dialog closes, so either command can end in either
    // search.
    if (dialog.execute(unitSize(), source->refreshSize(), false) != QDialog::Accepted) return;
    // Kept for Find Next and Find Previous, for the next dialog, and for the destructor, which
    // saves them.
    m_searchParameters = dialog.parameters();
    startSearch(dialog.findAll() ? kSearchFindAll : kSearchFind);
}

void CHexView::findAll()
{
    CSearchDataDialog dialog(this);
    if (m_searchParameters.set) dialog.setParameters(m_searchParameters);
    screenbuffer::IDataFile* source = currentDataSource();
    if (source == nullptr) return;
    if (dialog.execute(unitSize(), source->refreshSize(), true) != QDialog::Accepted) return;
    m_searchParameters = dialog.parameters();
    startSearch(dialog.findAll() ? kSearchFindAll : kSearchFind);
}

void CHexView::findNext() { startSearch(kSearchFindNext); }

void CHexView::findPrevious() { startSearch(kSearchFindPrevious); }

void CHexView::_onContinueFind()
{
    // setIdle() does not govern the results pane's own action, so a save may still be running when
    // it is triggered.
    if (m_idle) startSearch(kSearchContinue);
}

// Prepares one of two kinds of search. Modes in kSearchListModes fill the results pane, whose
// slots are told of the end; the others look for one match, which arrives in _onFindFinished().
// Before a first dialog has been accepted there are no parameters and nothing happens.
void CHexView::startSearch(int mode)
{
    if (!m_searchParameters.set) return;
    CSearchRequest request;
    request.dataSource = currentDataSource();
    request.mode = mode;
    if ((mode & kSearchListModes) != 0) {
        // setIdle() reads this flag when the task ends, so Find Next and Find Previous are on
        // after a single find and off after a list search.
        m_repeatAllowed = false;
        m_tabBox->showBox(m_resultsView);
        const bool continuing = mode == kSearchContinue;
        if (continuing) {
            // A continued search takes the parameters from the pane and not m_searchParameters,
            // which a later single find may have replaced.
            request.parameters = m_resultsView->searchParameters();
            // Must be read before m_resultsView->startSearch() below, which empties the list and
            // its progress.
            request.position = m_resultsView->resultList()->searchedTo();
        } else {
            request.parameters = m_searchParameters;
            request.position = currentPosition();
        }
        m_resultsView->startSearch(request.parameters, request.position, continuing);
    } else {
        request.parameters = m_searchParameters;
        request.position = currentPosition();
        m_repeatAllowed = true;
    }
    request.resultList = m_resultsView->resultList();
    auto* task = new CCreateSearchTask(this, request);
    DriveTaskPtr pointer = adoptSmart<CDriveTask>(task);
    if ((mode & kSearchListModes) != 0) {
        // The signals are connected before launchTask(), so a task that ends quickly is not
        // missed.
        connect(task, &CDriveTask::taskDone, m_resultsView, &CFindResultsView::onFinish);
        connect(task, &CDriveTask::taskCanceled, m_resultsView, &CFindResultsView::onCancel);
        connect(task, &CDriveTask::taskFailed, m_resultsView, &CFindResultsView::onCancel);
    } else {
        connect(task, &CCreateSearchTask::taskDataFound, this, &CHexView::_onFindFinished);
    }
    launchTask(pointer);
}

// Searches and saves both start here, which gives them the same start and finish slots and so the
// same switching of the commands.
void CHexView::launchTask(const DriveTaskPtr& task)
{
    connectTaskSlots(task.get(), this, taskEndsIn(&CHexView::onTaskStarted, &CHexView::onFinishedTask));
    // The status bar watches before the launch, so the start is seen; if the launcher refuses the
    // task, the watch is taken back.
    m_statusBar->watchLauncher();
    if (!CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterHexView)) {
        m_statusBar->unwatchLauncher();
        return;
    }
    // Kept only for a task that was accepted. stopOwnTask() uses it on closing, and
    // onFinishedTask() lets go of it.
    m_task = task;
}

void CHexView::_onFindFinished(qint64 nStartAddress, qint64 nEndAddress)
{
    // -1 in either address means nothing was found.
    if (nStartAddress != -1 && nEndAddress != -1) {
        goTo(nStartAddress);
        // The ends may arrive in falling order and are sorted: 0x103 and 0x100 select 0x100 to
        // 0x103.
        selectRange(std::min(nStartAddress, nEndAddress), std::max(nStartAddress, nEndAddress));
        return;
    }
    QMessageBox::information(this, windowTitle(), tr("No specified bytes found."), QMessageBox::Ok);
}

void CHexView::setIdle(bool idle)
{
    // The taskbar entry is flagged only on the change from busy to idle and only while minimized,
    // so a user who put the window away learns of the end. The old m_idle is needed for this test,
    // so it is overwritten afterwards.
    if (!m_idle && idle && isMinimized()) QApplication::alert(this, 0);
    m_idle = idle;
    m_actions[cmdFind]->setEnabled(idle);
    m_actions[cmdFindAll]->setEnabled(idle);
    m_actions[cmdFindNext]->setEnabled(idle && m_repeatAllowed);
    m_actions[cmdFindPrevious]->setEnabled(idle && m_repeatAllowed);
    m_actions[cmdStop]->setEnabled(!idle);
    updateSaveActions();
}

void CHexView::updateSaveActions()
{
    int64_t first = 0;
    int64_t length = 0;
    selection(first, length);
    // Saving needs at least two bytes, as a length of 1 is treated as the cursor alone, like in
    // copyToClipboard().
    m_actions[cmdSaveBinary]->setEnabled(m_idle && length > 1);
    m_actions[cmdSaveHex]->setEnabled(m_idle && length > 1);
}

void CHexView::onTaskStarted() { setIdle(false); }

void CHexView::onFinishedTask()
{
    // The reference goes first, so that the window no longer holds the finished task when the
    // commands come back.
    m_task = DriveTaskPtr();
    setIdle(true);
}

void CHexView::onFinishedSearchTask() { setIdle(true); }

void CHexView::onCanceledSearchTask() { setIdle(true); }

void CHexView::onSelectionChanged(i64, i64)
{
    updateSaveActions();
    // Copy stays on from the first selection: without a longer selection, copyToClipboard() takes
    // the byte at the cursor.
    m_actions[cmdCopy]->setEnabled(true);
}

// Cancels what the launcher is running instead of using m_task; the commands change back when the
// task reports its end.
void CHexView::stopTask()
{
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    if (launcher.isBusy()) launcher.cancelCurrent();
}

void CHexView::exit() {}

void CHexView::copyToClipboard()
{
    screenbuffer::CDataBuffer* buffer = currentDataBuffer();
    if (buffer == nullptr) return;
    CClipboardRequest request;
    // Bit k stands for shown column k, on top of the base value. With columns 0 and 1 shown the
    // flags are 0x1000 | 0x1 | 0x2 = 0x1003.
    request.flags = 0x1000;
    screenbuffer::CDataView* view = gridDataView();
    for (int k = 0; k <= 4; ++k)
        if (view != nullptr && view->isColumnShown(k)) request.flags |= 1 << k;
    selection(request.first, request.length);
    // Nothing selected, or one byte, copies the byte at the cursor.
    if (request.length <= 1) {
        request.first = currentPosition();
        request.length = 1;
    }
    request.dataBuffer = buffer;
    CCopyToClipboardHelper helper(request, this);
    helper.copy();
}

void CHexView::select()
{
    screenbuffer::CDataBuffer* buffer = currentDataBuffer();
    if (buffer == nullptr) return;
    // The dialog works with inclusive bounds, so the highest offset is the size less one.
    CSelectionDialog dialog(this, 0, buffer->size() - 1);
    if (dialog.exec() != QDialog::Accepted) return;
    m_grid->moveCursorTo(dialog.from());
    m_grid->setSelection(dialog.from(), dialog.to());
}

void CHexView::selectAll()
{
    screenbuffer::CDataBuffer* buffer = currentDataBuffer();
    if (buffer == nullptr) return;
    m_grid->setSelection(0, buffer->size() - 1);
}

// An empty path ends the command before any task is made. The selection is read after the file has
// been chosen, and the task gets this window's buffer, not a copy of the bytes, so the window must
// outlive the task. The command is enabled only while idle and with more than one byte selected.
void CHexView::saveToBinary()
{
    const VirtualPathPtr path = selectTargetFileToSave(12, this, ProvidersListPtr(), VirtualPathPtr());
    if (!path) return;
    CSaveFileRequest request;
    request.target = path;
    request.dataName = currentDataSource()->name();
    request.form = 0;
    selection(request.first, request.length);
    request.dataBuffer = currentDataBuffer();
    launchTask(adoptSmart<CDriveTask>(new CSaveFileTask(this, request, this)));
}

// Differs from saveToBinary() in the chooser's number, 13, and in form 1, which asks for
// hexadecimal text.
void CHexView::saveToHex()
{
    const VirtualPathPtr path = selectTargetFileToSave(13, this, ProvidersListPtr(), VirtualPathPtr());
    if (!path) return;
    CSaveFileRequest request;
    request.target = path;
    request.dataName = currentDataSource()->name();
    request.form = 1;
    selection(request.first, request.length);
    request.dataBuffer = currentDataBuffer();
    launchTask(adoptSmart<CDriveTask>(new CSaveFileTask(this, request, this)));
}

// Writes to the current view set, so it has to run before the document moves to another stream or
// mode; afterwards the values would land in the wrong set.
void CHexView::storeScrollPositions()
{
    if (CViewSet* set = m_document->currentViewSet()) {
        set->setFirstColumn(m_grid->firstColumn());
        set->setScrollValue(m_grid->verticalScrollValue());
    }
}

void CHexView::onAttributeChanged(int index)
{
    if (index == m_document->currentStream()) return;
    storeScrollPositions();
    m_document->setCurrentStream(index);
    rebuildModeTabs();
}

void CHexView::rebuildModeTabs()
{
    // Removing and adding tabs changes the current tab. Still connected, each change would run as
    // a user's choice, store scroll positions and switch modes halfway through the rebuilding.
    disconnect(m_modeTabsConnection);
    while (m_modeTabs->count() > 0) m_modeTabs->removeTab(0);
    if (m_document->root() != nullptr) {
        CStreamEntry* stream = m_document->streamEntry();
        for (int mode = 0; stream != nullptr && mode < 4; ++mode) {
            screenbuffer::CDataFile* file = stream->dataFile(mode);
            // A tab's index is used as the mode number, so the loop ends at the first mode without
            // a file; skipping one would shift the tabs behind it.
            if (file == nullptr) break;
            m_modeTabs->addTab(file->name());
        }
        m_modeTabs->setCurrentIndex(static_cast<int>(m_document->currentMode()));
        // Called by hand because the signal is disconnected. False leaves out the storing of
        // scroll positions, as the document already points to the new stream.
        onStreamsTabBarChanged(static_cast<int>(m_document->currentMode()), false);
    }
    m_modeTabsConnection = connect(m_modeTabs, &QTabBar::currentChanged, this,
                                   static_cast<void (CHexView::*)(int)>(&CHexView::onStreamsTabBarChanged));
}

void CHexView::onStreamsTabBarChanged(int nIndex) { onStreamsTabBarChanged(nIndex, true); }

// Makes the view set of the mode current and shows it. A mode visited for the first time gets the
// saved columns and view; one seen before returns with its own kind and scroll position.
void CHexView::onStreamsTabBarChanged(int nIndex, bool bIsSignal)
{
    if (bIsSignal) storeScrollPositions();
    // setCurrentMode() has to be evaluated first: it reports whether the set is new, and
    // currentViewSet() then creates it.
    if (m_document->setCurrentMode(nIndex) && m_document->currentViewSet() != nullptr) {
        applyColumnSettings();
        applyModeSetting();
    }
    CViewSet* set = m_document->currentViewSet();
    if (set == nullptr) return;
    switchMode(set->viewKind());
    recheckColumns();
    m_grid->refreshAll();
    // Comes last, because switchMode() resets the grid and would undo an earlier scroll.
    m_grid->setScrollPos(static_cast<int32_t>(set->firstColumn()), static_cast<int32_t>(set->scrollValue()));
}

// Decides what happens after a failed I/O request and runs on the thread that made it. The engine
// read error fails at once. A failed write asks the user, and anything but Retry skips. Other
// failures are retried up to the request's limit: with maxAttempts 3, attempts 1 and 2 give a
// retry and attempt 3 a skip.
uint32_t CHexView::ioStatusCallback(IoRequest* request) noexcept
{
    request->LogFailure();
    if (request->status != nullptr && request->status->statusCode == kEngineReadError) return kIoHookFail;
    if (request->operation == kIoOperationWrite) {
        auto* window = request->status == nullptr ? nullptr : static_cast<CHexView*>(request->status->hookContext);
        bool retry = false;
        // Closing is tested here and again in the call made on the window's thread, since it may
        // begin while that call is waiting to be delivered. Either way retry stays false.
        if (window != nullptr && !window->m_closing) {
            const QString text = tr("Unable to write data to disk");
            // Off the user-interface thread the question is asked there and
            // this thread waits for the answer; a queued emission would let
            // the slot write through a pointer to a variable gone by then.
            if (QThread::currentThread() == window->thread()) {
                // On the window's own thread the signal calls its slot directly, so retry holds
                // the answer when emit returns.
                emit window->IROIWriteFailed(text, &retry);
            } else {
                // Capturing retry by reference is valid because this thread stays in the call
                // until the function has run.
                invokeBlocking(window, [window, text, &retry] {
                    if (!window->m_closing) emit window->IROIWriteFailed(text, &retry);
                });
            }
        }
        return retry ? kIoHookRetry : kIoHookSkip;
    }
    return request->attempt < request->maxAttempts ? kIoHookRetry : kIoHookSkip;
}

void CHexView::_onIROIWriteFailed(QString strErrorDescription, bool* pbRetry)
{
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        nullptr, productNameWithVersion(2, true), strErrorDescription, QMessageBox::Retry | QMessageBox::Abort);
    // Closing the message box without a choice counts as no retry.
    if (pbRetry != nullptr) *pbRetry = answer == QMessageBox::Retry;
}

void CHexView::resizeEvent(QResizeEvent* event)
{
    // A maximized window does not overwrite the saved rectangle, so the normal size remains for
    // the next start.
    if (m_document && !isMaximized()) {
        const QRect rect = geometry();
        params().setInt(kParamX, rect.left());
        params().setInt(kParamY, rect.top());
        params().setInt(kParamWidth, rect.width());
        params().setInt(kParamHeight, rect.height());
    }
    QMainWindow::resizeEvent(event);
}

void CHexView::closeEvent(QCloseEvent* event)
{
    if (m_idle) {
        // Posted and not called directly, so the registrar deals with the window after this
        // handler has returned.
        QCoreApplication::postEvent(&_private::CHexViewRegistar::instance(), new _private::CCloseHexViewEvent(this));
        event->accept();
        return;
    }
    // A minimized window is brought back first, so that the warning is seen together with the
    // window it belongs to.
    restoreMinimizedWindow(this);
    QMessageBox::warning(this, QStringLiteral("HexView"),
                         tr("Stop current operation before closing %1").arg(QStringLiteral("HexView")),
                         QMessageBox::Ok);
    event->ignore();
}

// Goes through close() and therefore closeEvent(), so Exit is refused during a task as well.
void CHexView::onClose() { close(); }

void CHexView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_document) {
        retranslateActions();
        m_fileMenu->setTitle(tr("File"));
        m_editMenu->setTitle(tr("Edit"));
        m_viewMenu->setTitle(tr("View"));
        m_toolsMenu->setTitle(tr("Tools"));
        // Emptying and refilling the box would emit index changes, and onGoToModeChanged() would
        // switch the go-to mode and overwrite its setting. The saved index is put back while the
        // signals are still blocked.
        const QSignalBlocker block(m_unitBox);
        const int current = m_unitBox->currentIndex();
        m_unitBox->clear();
        m_unitBox->addItem(tr("Bytes"));
        m_unitBox->addItem(tr("Sectors"));
        m_unitBox->setCurrentIndex(current);
        m_toolBar->setWindowTitle(tr("ToolBar"));
        setWindowTitle(tr("Text/hexadecimal View - %1").arg(m_name));
        m_tabBox->setBoxTitle(m_resultsView, tr("Find Results"));
        _updateStatusBar();
        if (m_document->root() != nullptr) {
            // The modes are renamed before the tabs take their texts, because the tabs read the
            // names from the data files.
            m_document->root()->renameModes();
            m_document->retranslate();
            CStreamEntry* stream = m_document->streamEntry();
            for (int i = 0; stream != nullptr && i < m_modeTabs->count(); ++i)
                if (screenbuffer::CDataFile* file = stream->dataFile(i)) m_modeTabs->setTabText(i, file->name());
        }
        m_decorated->refresh();
    }
    QMainWindow::changeEvent(event);
}

}  // namespace HEXView
