/*
 * Runs the wizard step in which files are marked for recovery. Entering it forwards settles the
 * two hint flags and opens the wizard's files drive in the embedded tab; the tab's signals then
 * drive the counters, the Next button and the hint. The flags m_empty and m_signatureFinds choose
 * the hint's text, which retranslate sets and fitHintLine sizes. Next passes through validatePage,
 * which fills the recovery options held by the wizard, and going Back resets those options.
 */
#include "gui/wizard/files_page.h"

#include <QLayout>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "engine/scan/lost_files.h"
#include "gui/app/ext_label.h"
#include "gui/drives/drive_handle.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filemanager/info_view_manager.h"
#include "gui/widgets/file_manager_statistic.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/main_window_status_bar.h"
#include "gui/widgets/tab_box_widget.h"

namespace {

// Main actions and the tab's slots they trigger.
struct ActionSlot {
    // A function instead of a pointer, so the action is looked up when the page is built and not
    // when the table is initialised.
    CDoubleAction* (*action)();
    void (CFileManagerTab::*slot)();
};

// A row added here is connected by the constructor's loop; a tool bar button still has to be added
// there separately.
const ActionSlot kActionSlots[] = {
    {&actReopenDriveFiles, &CFileManagerTab::_onReopenDriveFiles},
    {&actOpenNextFiles, &CFileManagerTab::_onOpenRestDriveFiles},
    {&actRescanFolder, &CFileManagerTab::_onRescanFolder},
    {&actSetAsDefaultTarget, &CFileManagerTab::_onSetAsDefaultTarget},
    {&actGotoTarget, &CFileManagerTab::_onGotoTarget},
    {&actPreview, &CFileManagerTab::_onPreview},
    {&actHexView, &CFileManagerTab::_onViewEdit},
    {&actCloseAllPreviews, &CFileManagerTab::_onCloseAllPreviews},
    {&actMark, &CFileManagerTab::_onMark},
    {&actMarkAll, &CFileManagerTab::_onMarkAll},
    {&actUnmark, &CFileManagerTab::_onUnmark},
    {&actUnmarkAll, &CFileManagerTab::_onUnmarkAll},
    {&actFind, &CFileManagerTab::_onFind},
    {&actFindNext, &CFileManagerTab::_onFindNext},
    {&actFindPrevious, &CFileManagerTab::_onFindPrevious},
    {&actFileMask, &CFileManagerTab::_onFileMask},
    {&actUp, &CFileManagerTab::_onLevelUp},
};

// Whether the drive is the files found by signature on a disk where the
// scan recognised no partition and no file system.
bool onlyFilesFoundBySignature(int drive)
{
    // A negative number stands for no drive. The type is a set of bits, so the extra-files bit is
    // tested by itself.
    if (drive < 0 || (driveFsType(CDriveHandle(drive)) & kFsTypeExtraFiles) == 0) return false;
    QList<int> parents;
    driveParents(CDriveHandle(drive), parents);
    // A single contrary parent settles the answer as false. A drive without parents skips the loop
    // and counts as true.
    for (int parent : parents) {
        // A disk that is a volume itself (no partition table) is no disk
        // without a file system.
        const CDriveHandle disk(parent);
        // Masking out the extra-files bit lets a disk pass when that is its sole type bit; another
        // type bit means that a file system was found.
        if (driveIsRecognized(disk) || (driveFsType(disk) & ~int(kFsTypeExtraFiles)) != 0) return false;
        QList<int> children;
        driveChildren(CDriveHandle(parent), children);
        // The drive is among its parent's children, so it is left out of the check on its
        // siblings.
        for (int child : children)
            if (child != drive && driveIsRecognized(CDriveHandle(child))) return false;
    }
    return true;
}

}  // namespace

CFilesPage::CFilesPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    m_toolBar = new work_arounds::waQToolBar(this);
    // Two lines; their texts are set by retranslate.
    m_hint = new CMultilineTruncatedQLine(QStringList{QString(), QString()}, m_toolBar);
    // The font is a copy, so the bold version has to be handed back to the hint.
    QFont bold = m_hint->font();
    bold.setBold(true);
    m_hint->setLinesFont(bold);
    m_hint->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_toolBar->setAllowedAreas(Qt::ToolBarAreas(15));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->addToolAction(actReopenDriveFiles());
    m_toolBar->addSeparator();
    m_toolBar->addToolAction(actFind());
    m_toolBar->addToolAction(actFindPrevious());
    m_toolBar->addToolAction(actFindNext());
    m_toolBar->addToolAction(actFileMask());
    m_toolBar->addSeparator();
    m_toolBar->addToolAction(actUp());
    m_toolBar->addSeparator();
    // Added last, so that the hint's x position marks the end of the buttons. fitHintLine measures
    // the free width from there.
    m_toolBar->addWidget(m_hint);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setContentsMargins(0, 0, 0, 0);
    m_tab = new CFileManagerTab(splitter);
    m_info = new CInfoViewManager(splitter);
    splitter->addWidget(m_tab);
    splitter->addWidget(m_info);
    // The information area takes no room until something shows it; entering the page forwards
    // hides it again.
    m_info->hide();

    m_statusBar = new CMainWindowStatusBar(this);
    m_statistic = new CFileManagerStatistic(m_statusBar);
    m_statistic->setLabelsMinimumWidth();
    m_statusBar->setExtraWidget(m_statistic);
    m_statusBar->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar, 0);
    layout->addSpacing(4);
    // The splitter has the one stretch factor above 0, so extra height goes to it and the bars
    // keep theirs.
    layout->addWidget(splitter, 10);
    layout->addSpacing(4);
    layout->addWidget(new CHorLineWidget(this), 0);
    layout->addSpacing(3);
    layout->addWidget(m_statusBar, 0);

    connect(m_tab, &CFileManagerTab::updateMarkedFiles, m_statistic, &CFileManagerStatistic::updateMarkedFiles);
    connect(m_tab, &CFileManagerTab::updateTotalSize, m_statistic, &CFileManagerStatistic::updateTotalSize);
    // completeChanged makes the wizard ask isComplete again, which is how Next follows the marks.
    connect(m_tab, &CFileManagerTab::markStateChanged, this, &QWizardPage::completeChanged);
    connect(m_tab, &CFileManagerTab::updateDone, this, &CFilesPage::showWhetherEmpty);
    // A getter may return null, and its row is then passed over. The tab is the receiver, so Qt
    // drops the connections when the tab is destroyed.
    for (const ActionSlot& entry : kActionSlots)
        if (CDoubleAction* action = entry.action()) connect(action, &QAction::triggered, m_tab, entry.slot);

    m_tab->setPanelsClosable(false);
}

CFilesPage::~CFilesPage() = default;

QString CFilesPage::pageTitle() const { return tr("Mark Files For Recovery"); }

int CFilesPage::nextId() const { return CUndeleteWizard::eRecoverPage; }

// validatePage repeats this test before it touches the recovery options.
bool CFilesPage::isComplete() const { return m_tab->hasMarkedItems(); }

// Also called by showWhetherEmpty, because a change of m_empty changes the text as a language
// change does. The width is fitted last, after the tool bar's size and the texts are set.
void CFilesPage::retranslate()
{
    m_toolBar->adjustSize();
    // An empty listing outranks the signature finds: with both flags set, the hint is the one that
    // says nothing could be read.
    if (m_signatureFinds && !m_empty)
        m_hint->setLines({tr("No partition or file system was found on this disk."),
                          tr("Mark the files found by their signatures and click Next.")});
    else if (m_empty)
        m_hint->setLines(
            {tr("Nothing could be read from this file system."),
             tr("A detailed scan may find its files: go Back and choose \"Detailed scan for lost files\".")});
    else
        m_hint->setLines({tr("Mark files/folders you want to recover and click Next."),
                          tr("You may also search for particular files and apply file masks.")});
    fitHintLine();
}

void CFilesPage::showWhetherEmpty()
{
    // A recognised file system that lists no file and no folder besides its
    // root is no found result: the hint says so and points to the detailed
    // scan instead of asking for marks.
    bool empty = false;
    // Without a view there is nothing to judge, so the page counts as not empty and keeps its
    // ordinary hint.
    if (const file_system::ViewPtr view = m_tab->view(); !view.isNull()) {
        const file_system::CItemStatistics whole = view->statistics(0);
        // With 0 files, 0 metafiles and 1 folder, the root, the listing is empty. A second folder
        // or a single metafile makes it count as a result.
        empty = whole.files == 0 && whole.metafiles == 0 && whole.folders <= 1;
    }
    // The usual case after an enumeration: the text stays right and the tool bar need not be laid
    // out again.
    if (empty == m_empty) return;
    m_empty = empty;
    retranslate();
}

// Default options replace what validatePage stored, so a later pass starts afresh. Leaving
// forwards keeps them for the next page.
void CFilesPage::leavePage(bool backward)
{
    if (!backward) return;
    if (CUndeleteWizard* wizard = undeleteWizard()) wizard->recoverOptions() = recovery::CRecoverOptions();
}

void CFilesPage::enterPage(bool backward)
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard != nullptr) wizard->setStepTitle(pageTitle());
    if (backward) {
        // Back from Recover Options: the marks and the view stay.
        m_tab->refreshIfRescanned();
    } else {
        m_info->clearFindResults(-1);
        m_info->hide();
        // Both flags are settled before the drive is opened, so that showWhetherEmpty compares the
        // new listing with false and not with the result of an earlier drive.
        m_empty = false;
        m_signatureFinds = wizard != nullptr && onlyFilesFoundBySignature(wizard->filesDrive());
        // The enumeration runs under the launcher; its task is not kept.
        if (wizard != nullptr) m_tab->openDriveFiles(wizard->filesDrive(), 0, true, true);
    }
    m_tab->emitStatistics();
    CUndeleteWizardPage::enterPage(backward);
}

// Returning false keeps the wizard on this page. The options are written only after both checks
// have passed.
bool CFilesPage::validatePage()
{
    if (!m_tab->hasMarkedItems()) return false;
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard == nullptr) return false;
    recovery::CRecoverOptions& options = wizard->recoverOptions();
    options.view = m_tab->view();
    // Without a drive object this field keeps its earlier value, while sourceDrive below is set in
    // either case.
    if (m_tab->driveObject() != nullptr) options.driveObject = CDriveHandle(m_tab->driveIndex());
    // Next can be clicked again after coming Back, so the list is emptied first and ends up with
    // exactly one item, the root.
    options.items.clear();
    options.items.append(file_system::CItemKey(options.view ? options.view->rootId() : file_system::kRootId, 1));
    options.sourceDrive = m_tab->driveIndex();
    options.mode = recovery::CRecoverOptions::RecoverMarked;
    return true;
}

void CFilesPage::resizeEvent(QResizeEvent* event)
{
    CUndeleteWizardPage::resizeEvent(event);
    fitHintLine();
}

// With a tool bar 800 wide, the hint at x 200 and a spacing of 6, the limit is 790 and the hint
// gets 790 - 200 - 6 = 584.
void CFilesPage::fitHintLine()
{
    const int x = m_hint->x();
    const int limit = m_toolBar->width() - 10;
    // The buttons already reach the limit, as in a tool bar not laid out yet or a very narrow one;
    // the earlier width stays.
    if (limit <= x) return;
    const int spacing = m_toolBar->layout() != nullptr ? m_toolBar->layout()->spacing() : 0;
    const int width = limit - x - spacing;
    // Setting the same width again would only cause another layout pass, and resizing calls this
    // often.
    if (width != m_hint->minimumWidth()) {
        m_hint->setMinimumWidth(width);
        m_toolBar->adjustSize();
    }
}
