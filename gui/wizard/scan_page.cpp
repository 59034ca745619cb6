/*
 * Runs the wizard's detailed scan step: it starts, resumes or repeats the scan of the current
 * drive, shows its map and progress, and picks the next page from what was found. Entering leads
 * to init, which compares the bytes already scanned with the drive's size, asks the user where
 * needed and either calls startScan or shows the idle state. The task reports back through
 * _onScanStarted and _onScanDataReady, which switch buttons, actions and header between running
 * and idle. Next doubles as Stop while the launcher is busy, so validatePage first deals with a
 * running task and then counts the file systems. m_target describes the range being scanned and
 * m_stateText the header of an idle page; an empty text means the hint for a running scan.
 */
#include "gui/wizard/scan_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "engine/objects/info_id.h"
#include "engine/io/irio.h"
#include "engine/scan/lost_files.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_regions.h"
#include "gui/app/product_texts.h"
#include "gui/filetree/drive_tree.h"
#include "gui/drives/drive_handle.h"
#include "gui/tasks/drive_operations.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/task_wiring.h"
#include "gui/widgets/main_actions.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/wizard/scan_view.h"
#include "gui/wizard/stop_scan_dialog.h"

namespace {

// An empty text keeps the label Qt gives the standard button.
struct ButtonLabel {
    QMessageBox::StandardButton button;
    QString text;
};

// A question box of the page: the product as title, the buttons with the
// page's own labels; answers the button pressed.
QMessageBox::StandardButton askBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                   std::initializer_list<ButtonLabel> buttons, QMessageBox::StandardButton preset)
{
    QMessageBox box(icon, productNameWithVersion(2, true), text, QMessageBox::NoButton, parent);
    for (const ButtonLabel& b : buttons) {
        box.addButton(b.button);
        if (!b.text.isEmpty()) box.button(b.button)->setText(b.text);
    }
    if (preset != QMessageBox::NoButton) box.setDefaultButton(preset);
    box.exec();
    // Esc or closing the box counts as its escape button, which is Cancel where there is one, so
    // callers must give Cancel the answer that does no harm.
    return box.standardButton(box.clickedButton());
}

}  // namespace

CScanPage::CScanPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    m_description = new QLabel(this);
    m_description->setWordWrap(true);
    m_view = new scanview2::CScanView(this);
    m_progress = new CProgressBarEx(QString(), 2, this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMinimumWidth(250);
    m_progress->setValue(0, 0, 0);
    m_progress->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_description);
    layout->addSpacing(3);
    layout->addWidget(m_view);
    layout->addWidget(m_progress);

    // The actions stay connected for the page's whole life, unlike the launcher and legend
    // connections, which init makes and leavePage takes away.
    connect(actSaveScanInfo(), &QAction::triggered, this, &CScanPage::_onSaveScanInformation);
    connect(actScan(), &QAction::triggered, this, &CScanPage::_onRescan);
    connect(m_view, &scanview2::CScanView::viewModeChanged, this, &CScanPage::_onViewModeChanged);
}

QString CScanPage::pageTitle() const { return tr("Detailed Scan for Lost Files"); }

void CScanPage::setNextText()
{
    // Any task in the launcher makes this read Stop, not only a scan.
    setButtonText(QWizard::NextButton, CDriveTaskLauncher::instance().isBusy() ? tr("&Stop") : tr("&Next >"));
}

QString CScanPage::scanHint() const
{
    return tr(
        "Scan process can be cancelled at any time. If cancelled, the user will be presented with the scan "
        "results available  up until cancellation.");
}

QString CScanPage::idleText(qint64 remaining) const
{
    // Zero or less means the scan reached the end of the drive, as remainingBytes reports it.
    if (remaining <= 0) return tr("Detailed scan was already completed. Click Next to advance to the next step.");
    return tr("Detailed scan is not completed and some files may not be found.");
}

void CScanPage::retranslate()
{
    setNextText();
    // While no scan runs the header says what the map shows (a scan done
    // before or loaded from a file), not that the scan can be cancelled.
    m_description->setText(m_stateText.isEmpty() ? scanHint() : m_stateText);
    _onViewModeChanged();
}

int CScanPage::scanDrive() const
{
    const CUndeleteWizard* wizard = undeleteWizard();
    // The wizard's drive is mapped to its preferred equal, so the scan data is read from and
    // written to the same drive throughout the page. Without a wizard the lookup is made with -1.
    return preferredEqualDrive(wizard != nullptr ? wizard->currentDrive() : -1);
}

// Index -1 with no regions means that nothing is being scanned; the view is given this target
// whenever the page is idle or left.
void CScanPage::resetTarget()
{
    m_target.reserved = 0;
    m_target.driveIndex = -1;
    m_target.regions.clear();
}

// Takes the end of the last recorded region as the point the scan has reached. With 1000 bytes in
// total and a last region at 300 of 100 bytes, 600 remain. No container or no region means nothing
// was scanned, so the total comes back. The result can be zero or below when the regions reach the
// end, which callers test with <= 0.
qint64 CScanPage::remainingBytes(int drive, qint64 total)
{
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(drive)));
    if (!items) return total;
    CScanGroup* regions = items->FindGroup(kRegionsGroupId);
    if (regions == nullptr || regions->GetCount() == 0) return total;
    const uint32_t last = regions->GetCount() - 1;
    return total - (regions->GetItemOffset(last) + regions->GetItemSize(last));
}

// Reads back the revision that startScan stores with the drive. A drive without one counts as
// revision 0.
int CScanPage::storedFileTypesRevision(int drive)
{
    int32_t revision = 0;
    if (!driveRawInfo(CDriveHandle(drive), kCustomFileTypesRevision, &revision, 4)) return 0;
    return revision;
}

// Splits the drive into a scanned and an unscanned part for the map. With total 1000 and remaining
// 400 the regions are 0 to 599 scanned and 600 to 999 not yet. A rescan shows the whole drive as
// unscanned, a finished scan shows it as scanned, and an untouched drive has no scanned part, so
// no empty region is added.
QList<ScanRegion> CScanPage::scanRegions(qint64 total, qint64 remaining, bool rescan)
{
    if (rescan) return {{0, total, false, true}};
    if (remaining <= 0) return {{0, total, true, true}};
    QList<ScanRegion> regions;
    if (remaining < total) regions.append({0, total - remaining, true, true});
    regions.append({total - remaining, remaining, false, true});
    return regions;
}

void CScanPage::enterPage(bool backward)
{
    init(backward, true);
    retranslate();
}

// Prepares the page and decides whether a scan starts. enterPage calls it with ask set;
// validatePage calls it with ask cleared after the user has already chosen to continue, so that no
// second question appears. Going backward never starts a scan and shows the existing result.
void CScanPage::init(bool backward, bool ask)
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard == nullptr) return;
    wizard->setStepTitle(pageTitle());
    // Forgets the file system picked on an earlier pass; validatePage sets it again when exactly
    // one is found.
    wizard->setFilesDrive(-1);
    wizard->button(QWizard::CustomButton3)->show();
    // Unique connections: a page entered again does not run its slots twice.
    connect(wizard->button(QWizard::CustomButton2), &QAbstractButton::clicked, this, &CScanPage::_onSwitchLegend,
            Qt::UniqueConnection);
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    connect(&launcher, &CDriveTaskLauncher::taskInitProgress, this, &CScanPage::_onTaskInitProgress,
            Qt::UniqueConnection);
    connect(&launcher, &CDriveTaskLauncher::taskProgressValue, this, &CScanPage::_onTaskProgressValue,
            Qt::UniqueConnection);

    const int drive = scanDrive();
    resetTarget();
    // Cleared so that _onScanDataReady works out a fresh text for this drive instead of keeping
    // the one from the last visit.
    m_stateText.clear();
    m_view->setDrive(drive, m_target, false);
    bool start = false;
    bool rescan = false;
    if (!backward) {
        const qint64 total = driveTotalSize(CDriveHandle(drive));
        const qint64 remaining = remainingBytes(drive, total);
        // A scan that reached the end is asked about only on entering the
        // page. Continue on Next's question (ask false) starts the task even
        // with nothing left to read: it goes straight to the analysis, which
        // a scan stopped after its last read never ran.
        if (remaining <= 0 && ask) {
            // A finished scan is questioned only when the wizard's file types revision differs
            // from the one stored with the scan, since its results were then made with another set
            // of types. With equal revisions the result is taken as it is.
            if (storedFileTypesRevision(drive) != wizard->scanFileTypesRevision()) {
                const auto answer = askBox(this, QMessageBox::Question,
                                           tr("Detailed scan was already completed. Click Rescan to restart the "
                                              "detailed scan or Continue to advance to the next step."),
                                           {{QMessageBox::Reset, tr("Rescan")}, {QMessageBox::Cancel, tr("Continue")}},
                                           QMessageBox::Cancel);
                if (answer == QMessageBox::Reset) start = rescan = true;
            }
            // The scan information asked for on Select Action is written
            // from the scan already made, when no new scan writes it.
            if (!start) saveCompletedScanTo(drive, wizard->scanInfoTargetPath());
        } else {
            start = true;
            // Part of the drive was read before, so the user chooses between going on, starting
            // over and just looking at the map. A drive with nothing scanned starts without a
            // question.
            if (remaining < total && ask) {
                const auto answer = askBox(
                    this, QMessageBox::Question,
                    tr("Detailed scan is not completed and some files may not be found. Click Continue to continue "
                       "the detailed scan, click Rescan to restart the detailed scan or Cancel to view the detailed "
                       "scan map."),
                    {{QMessageBox::Ok, tr("Continue")}, {QMessageBox::Reset, tr("Rescan")}, {QMessageBox::Cancel, {}}},
                    QMessageBox::Ok);
                if (answer == QMessageBox::Cancel)
                    start = false;
                else if (answer == QMessageBox::Reset)
                    rescan = true;
            }
        }
        // The rescan can still be called off when the old result is unsaved; _onRescan then
        // returns false and the page falls through to the idle state below.
        if (start && rescan)
            start = _onRescan();
        else if (start)
            startScan(drive, false);
    }
    // No task will report its end here, so the slot is called directly to bring buttons, actions
    // and header into the idle state.
    if (!start) {
        resetTarget();
        _onScanDataReady();
    }
    _onViewModeChanged();
    wizard->button(QWizard::CustomButton2)->show();
}

// Builds the scan task and hands it to the launcher. A rescan covers the whole drive, otherwise
// only the part after the last recorded region is read.
void CScanPage::startScan(int drive, bool rescan)
{
    CUndeleteWizard* wizard = undeleteWizard();
    const qint64 total = driveTotalSize(CDriveHandle(drive));
    const qint64 remaining = remainingBytes(drive, total);
    m_target.driveIndex = drive;
    m_target.reserved = 0;
    m_target.regions = scanRegions(total, remaining, rescan);
    const int32_t revision = wizard != nullptr ? wizard->scanFileTypesRevision() : 0;
    // Stored before the launch, so that a scan stopped halfway also carries the revision that init
    // compares on the next visit.
    setDriveRawInfo(CDriveHandle(drive), kCustomFileTypesRevision, &revision, 4);
    uint32_t mask = 0xFFFFFFFFu;
    // Bit 0 of the options is the file type search; it is cleared when that was not selected or
    // there is no wizard to ask, and the other bits stay set.
    if (wizard == nullptr || !wizard->isFileTypeScanSelected()) mask &= ~1u;

    auto* scan = new CScanTask(drive, wizard);
    DriveTaskPtr task;
    // The smart pointer takes over the task; the raw pointer stays usable for the setup below
    // because task lives until the end of the method.
    task.adopt(scan);
    if (rescan) {
        scan->addRegion(0, total);
    } else {
        // With 1000 bytes in total and 400 remaining, the region starts at 600; on a progress
        // scale of 100 the bar then starts at 60. A negative remainder counts as 0 there, so the
        // bar does not start beyond its scale.
        scan->addRegion(total - remaining, remaining);
        // Going on from an earlier scan of the drive: the bar and the
        // clock carry on from where it stopped.
        if (remaining < total && total > 0)
            scan->setStartingPoint(static_cast<int>(static_cast<double>(total - (remaining < 0 ? 0 : remaining)) /
                                                    double(total) * scan->progressScale()),
                                   CScanTask::scanElapsed(drive));
    }
    // The scan information file is optional: a null or empty path leaves the task without one.
    const VirtualPathPtr target = wizard != nullptr ? wizard->scanInfoTargetPath() : VirtualPathPtr();
    if (target && !virtualPathString(target).isEmpty()) scan->setScanInfoFile(target);
    scan->setScanOptions(mask);
    launchTaskFor(task, this, taskEndsIn(&CScanPage::_onScanStarted, &CScanPage::_onScanDataReady));
    // The view gets the target with its regions here, with the last argument set to tell a running
    // scan from the idle calls, which pass false.
    m_view->setDrive(drive, m_target, true);
}

void CScanPage::_onScanStarted()
{
    m_progress->show();
    if (CUndeleteWizard* wizard = undeleteWizard()) {
        wizard->button(QWizard::CustomButton3)->setEnabled(false);
        // Next has to be clickable during the scan, as it is the Stop button now.
        wizard->button(QWizard::NextButton)->setEnabled(true);
    }
    actSaveScanInfo()->setEnabled(false);
    actScan()->setEnabled(false);
    setButtonText(QWizard::NextButton, tr("&Stop"));
    // With the state text empty, a language change during the scan brings back the hint and not an
    // old result.
    m_stateText.clear();
    m_description->setText(scanHint());
}

// Puts the page into its idle state. It runs as the slot for the end of the scan task and is also
// called directly by init when no scan starts, so it must not rely on a task having run.
void CScanPage::_onScanDataReady()
{
    CUndeleteWizard* wizard = undeleteWizard();
    const int current = wizard != nullptr ? wizard->currentDrive() : -1;
    resetTarget();
    m_view->setDrive(preferredEqualDrive(current), m_target, false);
    m_progress->hide();
    if (wizard != nullptr)
        wizard->button(QWizard::CustomButton3)->setEnabled(!driveHasNoContent(CDriveHandle(current)));
    actSaveScanInfo()->setEnabled(true);
    actScan()->setEnabled(true);
    setButtonText(QWizard::NextButton, tr("&Next >"));
    // A scan of this page ended (done, stopped or failed): the header says
    // so in the words of the log, no longer that the scan can be cancelled.
    if (const auto* scan = qobject_cast<const CScanTask*>(sender()); scan != nullptr && !scan->outcome().isEmpty()) {
        // The sender is a scan task only when its signal led here; on the direct call from init
        // the cast gives null and the text comes from the bytes remaining.
        m_stateText = scan->outcome();
    } else if (m_stateText.isEmpty()) {
        const int drive = preferredEqualDrive(current);
        const qint64 total = driveTotalSize(CDriveHandle(drive));
        m_stateText = idleText(remainingBytes(drive, total));
    }
    m_description->setText(m_stateText);
    // Makes QWizard ask isComplete again and update the Next button.
    emit completeChanged();
}

void CScanPage::_onSwitchLegend() { m_view->setViewMode(!m_view->isDetailedView()); }

void CScanPage::_onViewModeChanged()
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard == nullptr) return;
    QAbstractButton* button = wizard->button(QWizard::CustomButton2);
    // The label names the view a click leads to, not the one on show. The two texts differ in
    // length, hence the new size.
    button->setText(m_view->isDetailedView() ? tr("Simple View") : tr("Detailed View"));
    button->adjustSize();
}

// The launcher's progress signals arrive only between init and leavePage, so tasks run from other
// pages do not move this bar.
void CScanPage::_onTaskInitProgress(int nMaxValue) { m_progress->setRange(0, nMaxValue); }

void CScanPage::_onTaskProgressValue(int uProgress, qint64 timeElapsed, qint64 timeRemaining)
{
    m_progress->setValue(uProgress, timeElapsed, timeRemaining);
}

// Asks for a target, saves the scan and waits for the end. _onRescan relies on the result: true
// allows it to drop the scan data.
bool CScanPage::_onSaveScanInformation()
{
    const int drive = scanDrive();
    if (drive < 0) return false;
    DriveTaskPtr task;
    if (!CUndeleteWizard::startSaveScanTask(
            this, drive, task,
            tr("Writing the scan information to the disk being scanned may overwrite or damage lost files. Click "
               "Cancel to abort or Save at your own risk")))
        return false;
    // The task's result is final only after this wait, so it must come before the check below.
    if (CUndeleteWizard* wizard = undeleteWizard()) wizard->waitForCurrentTask();
    // Only a save that ended well counts: a failed or cancelled one leaves
    // the scan information unsaved, and the caller must not drop it.
    return task && task->isOk();
}

// Writes a scan that is already complete to the path chosen earlier in the wizard. It does nothing
// without a path, and gives up quietly when no task can be made or launched.
void CScanPage::saveCompletedScanTo(int drive, const VirtualPathPtr& target)
{
    if (!target || virtualPathString(target).isEmpty()) return;
    const CUndeleteWizard::SaveTaskMaker maker = CUndeleteWizard::saveScanTaskMaker();
    DriveTaskPtr task = maker != nullptr ? maker(drive, target, this) : DriveTaskPtr();
    if (!task || !CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterMainWindow)) return;
    // Waits for the write, so that the page does not go on with the save task still in the
    // launcher.
    if (CUndeleteWizard* wizard = undeleteWizard()) wizard->waitForCurrentTask();
}

// Starts the scan from the beginning, after asking what to do with an unsaved result. Returns
// whether the scan was started; init uses that to fall back to the idle page, while the menu
// action ignores it.
bool CScanPage::_onRescan()
{
    const int drive = scanDrive();
    bool ok = true;
    if (driveScanUnsaved(CDriveHandle(drive))) {
        ok = false;
        const auto answer = askBox(
            this, QMessageBox::Question,
            tr("The result of the disk scanning procedure will be removed. If you want to keep it for further "
               "exploration, we would recommend you to save the scan information to any disk except the disk where "
               "your lost files are located."),
            {{QMessageBox::Save, {}}, {QMessageBox::Reset, tr("Discard")}, {QMessageBox::Cancel, {}}},
            QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            // The old data is cleared only after a successful save. When saving fails or is
            // cancelled, ok stays false and both the data and the page remain as they are.
            if (_onSaveScanInformation()) {
                clearDriveScan(CDriveHandle(drive), true);
                ok = true;
            }
        } else if (answer == QMessageBox::Reset) {
            clearDriveScan(CDriveHandle(drive), true);
            ok = true;
        }
    }
    if (ok) startScan(drive, true);
    return ok;
}

void CScanPage::restartWizard()
{
    if (QWizard* w = wizard()) w->restart();
}

// Decides what Next does; false keeps the wizard on this page. A running task must be stopped or
// have ended before the results are read. After that the number of file systems found decides: one
// opens its files directly, several lead to the list of them, none offers to scan on or restart.
bool CScanPage::validatePage()
{
    CUndeleteWizard* wizard = undeleteWizard();
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    if (launcher.isBusy()) {
        CStopScanDlg dialog(this);
        // The scan does not wait for the answer: when it ends meanwhile
        // there is nothing left to stop, and the question goes with it.
        bool endedMeanwhile = false;
        // Rejecting the dialog looks the same as the user's Cancel, so the flag records that the
        // end of the task closed it.
        const auto ended = [&dialog, &endedMeanwhile] {
            endedMeanwhile = true;
            dialog.reject();
        };
        const QMetaObject::Connection connections[] = {
            connect(&launcher, &CDriveTaskLauncher::taskDone, &dialog, ended),
            connect(&launcher, &CDriveTaskLauncher::taskCanceled, &dialog, ended),
            connect(&launcher, &CDriveTaskLauncher::taskFailed, &dialog, ended),
        };
        const int answer = dialog.exec();
        // Must happen before cancelCurrent below: the cancelled task's signal would otherwise
        // reach the lambda and reject a dialog that has already been answered.
        for (const QMetaObject::Connection& connection : connections) disconnect(connection);
        // The click was meant as Stop, not as Next, so the page stays and shows the result;
        // another click goes on.
        if (endedMeanwhile) {
            if (wizard != nullptr) wizard->waitForCurrentTask();
            return false;
        }
        if (answer != QDialog::Accepted) return false;
        launcher.cancelCurrent();
        // The results below are read from the drive, so the stopped task has to be finished with
        // it first.
        if (wizard != nullptr) wizard->waitForCurrentTask();
        // Choice 1 goes on with what was found: the launcher is idle now, so the second call skips
        // the stop question. Choice 2 restarts the wizard, and any other value stays here with the
        // scan stopped.
        switch (dialog.choice()) {
        case 1:
            return validatePage();
        case 2:
            restartWizard();
            return false;
        default:
            return false;
        }
    }
    // The tree is rebuilt before the children are read, so that file systems found by the scan are
    // among them. The lock spans the whole rebuild.
    CDriveTree& tree = CDriveTree::instance();
    tree.lock();
    tree.rebuild(true);
    tree.unlock();

    const int drive = scanDrive();
    // No child at all (a scan stopped or failed before its analysis) is
    // told like a scan that found no file system, not passed over in
    // silence.
    QList<int> children;
    driveChildren(CDriveHandle(drive), children);
    // The last matching child is kept along with the count, but it is the answer only when the
    // count is 1.
    int found = 0;
    int last = -1;
    for (int child : children) {
        const CDriveHandle handle(child);
        // The pseudo file systems (the extra found files among them) carry
        // the extra files' type as a flag.
        if (driveIsRecognized(handle) || (driveFsType(handle) & kFsTypeExtraFiles) != 0) {
            ++found;
            last = child;
        }
    }
    const QString noPartitions =
        tr("%1 could not find any valid partitions. Click Ok to return to the Select Disk panel.")
            .arg(productNameWithVersion(0, true));
    // The single file system is opened as a test before the wizard moves on. If that fails, the
    // user gets the same message as for a scan without results and starts over.
    if (found == 1) {
        if_ptr<IRIO> io(driveIoObject(CDriveHandle(last), false, false));
        if (!io) {
            askBox(this, QMessageBox::Warning, noPartitions, {{QMessageBox::Ok, {}}}, QMessageBox::NoButton);
            restartWizard();
            return false;
        }
        if (wizard != nullptr) wizard->setFilesDrive(last);
        m_nextId = CUndeleteWizard::eFilesPage;
        return true;
    }
    if (found > 1) {
        m_nextId = CUndeleteWizard::eRecognizedPage;
        return true;
    }
    // If nothing at all was scanned there is nothing to continue, so the only way is back to the
    // start. Otherwise the user may resume from where the scan stopped.
    const qint64 total = driveTotalSize(CDriveHandle(drive));
    if (remainingBytes(drive, total) == total) {
        askBox(this, QMessageBox::Warning, noPartitions, {{QMessageBox::Ok, {}}}, QMessageBox::NoButton);
        restartWizard();
        return false;
    }
    const auto answer = askBox(this, QMessageBox::Question,
                               tr("%1 could not find any valid partitions. Click Continue to continue scanning or "
                                  "Cancel to return to the Select Disk panel.")
                                   .arg(productNameWithVersion(0, true)),
                               {{QMessageBox::Ok, tr("Continue")}, {QMessageBox::Cancel, {}}}, QMessageBox::Ok);
    if (answer == QMessageBox::Ok) {
        // Leaving and entering again resets the view and the connections as on a normal visit.
        // Init then starts the scan without asking, even with nothing left to read, and the false
        // below keeps the wizard here while it runs.
        leavePage(true);
        init(false, false);
    } else {
        restartWizard();
    }
    return false;
}

// Undoes what init set up: the view lets go of the drive, the progress slots are cut off and the
// two custom buttons are hidden, so other pages do not inherit them. The direction makes no
// difference.
void CScanPage::leavePage(bool)
{
    resetTarget();
    m_view->setDrive(-1, m_target, false);
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    disconnect(&launcher, &CDriveTaskLauncher::taskInitProgress, this, &CScanPage::_onTaskInitProgress);
    disconnect(&launcher, &CDriveTaskLauncher::taskProgressValue, this, &CScanPage::_onTaskProgressValue);
    if (CUndeleteWizard* wizard = undeleteWizard()) {
        disconnect(wizard->button(QWizard::CustomButton2), &QAbstractButton::clicked, this,
                   &CScanPage::_onSwitchLegend);
        wizard->button(QWizard::CustomButton2)->hide();
        wizard->button(QWizard::CustomButton3)->hide();
    }
    // The Next button is shared by the wizard's pages, so its text is set once more from the
    // launcher's present state.
    setNextText();
}
