/*
 * Runs the main wizard window: it builds the pages, hands control from one to the next and guards
 * the way out. Each page change goes through _onCurrentIdChanged, which calls leavePage on the old
 * page and enterPage on the new one. Signals from the shared task launcher switch Back and Exit
 * off while a task runs. Closing passes through confirmClose, which refuses while a task is busy
 * and otherwise offers to save unsaved scans. Saving picks a target file, checks it against the
 * drives being read and launches a task from a replaceable maker.
 */
#include "gui/wizard/undelete_wizard.h"
#include "gui/wizard/wizard_task_makers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaType>
#include <QPushButton>

#include "gui/vfs/drive_relations.h"
#include "gui/recovery/file_log.h"
#include "gui/app/help_viewer_host.h"
#include "gui/app/int_types.h"
#include "gui/app/language_manager.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/window_placement.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/fsview/common_file.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/settings/settings_dialog.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/wait_dialog.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/target_file_kinds.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/nine_slice_pixmap.h"
#include "gui/wizard/about_dialog.h"
#include "gui/wizard/action_page.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/files_page.h"
#include "gui/wizard/recognized_page.h"
#include "gui/wizard/recover_page.h"
#include "gui/wizard/recover_progress_page.h"
#include "gui/wizard/scan_page.h"
#include "gui/wizard/wizard_resources.h"

namespace {

constexpr int kScanInfoKind = 6;

VirtualPathPtr chooseScanInfoFile(QWidget* parent, const VirtualPathPtr& suggested)
{
    return selectTargetFileToSave(kScanInfoKind, parent, ProvidersListPtr(), suggested);
}

// Never null: it starts with the default and setScanInfoChooser swaps null for that default, so
// startSaveScanTask calls it unchecked.
CUndeleteWizard::TargetChooser g_chooser = &chooseScanInfoFile;
// May be null, unlike the chooser; startSaveScanTask then returns false without a task.
CUndeleteWizard::SaveTaskMaker g_saveTaskMaker = nullptr;

}  // namespace

// ---------------------------------------------------------------- page base

CUndeleteWizardPage::CUndeleteWizardPage(QWidget* parent) : QWizardPage(parent)
{
    // A blank is not an empty string: QWizard shows the header, where the banner is drawn, only
    // for a page with a subtitle.
    setTitle(QStringLiteral(" "));
    setSubTitle(QStringLiteral(" "));
}

// The base ignores the direction and just refreshes the texts, which brings a page up to date if
// the language changed while it was hidden.
void CUndeleteWizardPage::enterPage(bool) { retranslate(); }

QLabel* CUndeleteWizardPage::createCaptionLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Null while the page belongs to no wizard, or to one of another class.
CUndeleteWizard* CUndeleteWizardPage::undeleteWizard() const { return qobject_cast<CUndeleteWizard*>(wizard()); }

// Only the page on display is translated at once; the hidden ones wait for enterPage.
void CUndeleteWizardPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && wizard() != nullptr && wizard()->currentPage() == this)
        retranslate();
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------- wizard

QString wizardBannerPath()
{
    // The resources must be registered before the listing, or the folder would not show the
    // banner.
    registerWizardResources();
    const QDir folder(QStringLiteral(":/"));
    // The first match in an unsorted listing wins, so two matching files would leave the choice
    // open. With no match the path is empty.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Unsorted)) {
        if (name.startsWith(QLatin1String("top_banner")) && name.endsWith(QLatin1String(".png")))
            return folder.filePath(name);
    }
    return QString();
}

void CUndeleteWizard::setScanInfoChooser(TargetChooser chooser)
{
    g_chooser = chooser != nullptr ? chooser : &chooseScanInfoFile;
}

void CUndeleteWizard::setSaveScanTaskMaker(SaveTaskMaker maker) { g_saveTaskMaker = maker; }
CUndeleteWizard::SaveTaskMaker CUndeleteWizard::saveScanTaskMaker() { return g_saveTaskMaker; }

CUndeleteWizard::CUndeleteWizard(QWidget* parent)
    : QWizard(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    // Made before the first setPixmap below and kept as a member, because resizeEvent scales it
    // anew for each width.
    m_banner = std::make_unique<CNineSlicePixmap>(wizardBannerPath());
    // Queued signals can carry these types only once they are registered under the names used in
    // the signal signatures.
    qRegisterMetaType<u32>("u32");
    qRegisterMetaType<file_system::CCommonFile>("file_system::CCommonFile");
    qRegisterMetaType<pdstr>("pdstr");
    qRegisterMetaType<i64>("i64");
    // Creates the shared actions that the rest of the constructor checks, connects and puts in the
    // menu, so it has to run before them.
    createMainActions(this);
    // Fills the static task hooks before any page exists.
    installWizardTaskMakers();
    m_fileLog = std::make_unique<CFileLog>();
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    // Cancelled, done and failed all lead to the same slot, so the buttons come back however a
    // task ends.
    connect(&launcher, &CDriveTaskLauncher::taskStarted, this, &CUndeleteWizard::_onTaskStarted);
    connect(&launcher, &CDriveTaskLauncher::taskCanceled, this, &CUndeleteWizard::_onTaskDone);
    connect(&launcher, &CDriveTaskLauncher::taskDone, this, &CUndeleteWizard::_onTaskDone);
    connect(&launcher, &CDriveTaskLauncher::taskFailed, this, &CUndeleteWizard::_onTaskDone);
    CWaitDialogEventReciever::instance();

    CParamStore& params = CParamStore::instance();
    CDoubleAction* columns[] = {actColumnPath(),     actColumnSize(),   actColumnCreated(), actColumnModified(),
                                actColumnAccessed(), actColumnFileId(), actColumnParentId()};
    // The array order is tied to the parameter numbers 84 to 90: index 3, the modified column,
    // reads 87. Inserting or moving an entry would load the wrong setting.
    for (int i = 0; i < 7; ++i) columns[i]->setChecked(params.getBool(84 + i));
    actShowPhysicalDriveIndexes()->setChecked(params.getBool(91));
    actShowObjectIndexes()->setChecked(params.getBool(92));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    params.setString(152, QStringLiteral("1"));
    params.setString(153, QStringLiteral("1"));
    params.setString(154, today);
    params.setString(155, today);

    setPixmap(QWizard::BannerPixmap, m_banner->pixmap());
    setWizardStyle(QWizard::ModernStyle);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(900, 650);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
    setOption(QWizard::HaveHelpButton, true);
    setOption(QWizard::HaveCustomButton1, true);

    m_moreMenu = new QMenu(this);
    m_moreMenu->addAction(actSaveScanInfo());
    m_moreMenu->addAction(actScan());
    // The settings dialog has no other place in the wizard: every page
    // offers it here (see _onCurrentIdChanged).
    m_moreSeparator = m_moreMenu->addSeparator();
    m_moreMenu->addAction(actSettings());
    connect(actSettings(), &QAction::triggered, this, &CUndeleteWizard::_onSettings);
    m_moreButton = new QPushButton(this);
    m_moreButton->setMenu(m_moreMenu);
    // The wizard now owns the button under the CustomButton3 role, so setButtonTexts can label it
    // like the built-in ones. It must be set before the layout that lists it.
    setButton(QWizard::CustomButton3, m_moreButton);
    setButtonTexts();
    setButtonLayout({QWizard::CustomButton1, QWizard::CustomButton2, QWizard::CustomButton3, QWizard::Stretch,
                     QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton,
                     QWizard::HelpButton});
    // Both start hidden although the layout holds a place for them; _onCurrentIdChanged shows
    // CustomButton3 on the pages other than the scan page.
    button(QWizard::CustomButton2)->hide();
    button(QWizard::CustomButton3)->hide();

    // The pages join in this order: 0 Select Disk, 1 Select Action, 4 Mark
    // Files, 2 Detailed Scan, 3 Select Found Disk, 5 Recover Options, 6
    // Recovery Status.
    m_drivesPage = new CDrivesPage(this);
    setPage(eDrivesPage, m_drivesPage);
    m_actionPage = new CActionPage(this);
    setPage(eActionPage, m_actionPage);
    m_filesPage = new CFilesPage(this);
    setPage(eFilesPage, m_filesPage);
    m_scanPage = new CScanPage(this);
    setPage(eScanPage, m_scanPage);
    m_recognizedPage = new CRecognizedPage(this);
    setPage(eRecognizedPage, m_recognizedPage);
    m_recoverPage = new CRecoverPage(this);
    setPage(eRecoverPage, m_recoverPage);
    m_recoverProgressPage = new CRecoverProgressPage(this);
    setPage(eRecoverProgressPage, m_recoverProgressPage);
    setStartId(eDrivesPage);

    connect(this, &QWizard::customButtonClicked, this, &CUndeleteWizard::_onCustomButtonClicked);
    connect(this, &QWizard::helpRequested, this, &CUndeleteWizard::_onHelp);
    connect(this, &QWizard::currentIdChanged, this, &CUndeleteWizard::_onCurrentIdChanged);
}

CUndeleteWizard::~CUndeleteWizard()
{
    // The close waits two seconds for a busy task; one still running works
    // on the drive array and the windows that go below: it is cancelled and
    // waited for first.
    CDriveTaskLauncher::instance().endRunningTasks();
    HEXView::_private::CHexViewRegistar::instance().closeAll();
    // The program ends at once after the wizard, past every static
    // destructor: a preview still open would outlive it as an orphan.
    CPreviewHelper::instance()->stopAll();
    // Comes after the tasks and windows that use the drive array have been ended.
    CDriveListManager::instance().releaseDriveArray();
    CParamStore::instance().save();
}

// Runs at construction and again on each language change. changeEvent calls it after
// retranslateMainActions, so the wizard's own text for the scan action is the one that stays.
void CUndeleteWizard::setButtonTexts()
{
    const std::pair<QWizard::WizardButton, QString> texts[] = {
        {QWizard::CustomButton1, tr("About")}, {QWizard::CancelButton, tr("Exit")},
        {QWizard::NextButton, tr("&Next >")},  {QWizard::BackButton, tr("< &Back")},
        {QWizard::HelpButton, tr("&Help")},    {QWizard::CustomButton3, tr("More")},
    };
    for (const auto& [which, text] : texts) {
        setButtonText(which, text);
        if (QAbstractButton* b = button(which)) b->adjustSize();
    }
    actScan()->setText(tr("Restart Detailed Scan"));
}

// Below the 900 x 650 minimum set in the constructor, so the minimum decides the smallest window.
QSize CUndeleteWizard::sizeHint() const { return QSize(700, 550); }

// Reads as 0 unless a file type scan is selected, whatever revision is stored.
int CUndeleteWizard::scanFileTypesRevision() const { return isFileTypeScanSelected() ? m_fileTypesRevision : 0; }

bool CUndeleteWizard::isFileTypeScanSelected() const { return m_actionPage->isFileTypeScanSelected(); }

VirtualPathPtr CUndeleteWizard::scanInfoTargetPath() const { return m_actionPage->scanInfoTargetPath(); }

// The title and product name go in with one arg call, so a percent sign followed by a digit in the
// title is not taken for a placeholder.
void CUndeleteWizard::setStepTitle(const QString& pageTitle)
{
    setWindowTitle(tr("Step %1. %2    -    %3").arg(m_stepNumber).arg(pageTitle, productNameWithVersion(2, true)));
}

// Blocks the caller but keeps the window alive by pumping events, so other slots can run before it
// returns. The override cursor is a stack, so set and restore must stay paired.
void CUndeleteWizard::waitForCurrentTask()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
    // One more pass delivers events that were queued as the task ended.
    QCoreApplication::processEvents();
    QApplication::restoreOverrideCursor();
}

void CUndeleteWizard::_onCurrentIdChanged(int id)
{
    // Counts the pages on the current path, not the id: Select Disk, Select Action, Mark Files
    // gives step 3 though the last id is 4. Set first, so a page that calls setStepTitle on
    // entering gets the new number.
    m_stepNumber = int(visitedIds().size());
    // Direction comes from comparing ids, so page ids must grow along every forward path. Going
    // from 4 to 1 counts as backward, from 2 to 4 as forward.
    const bool backward = m_previousId > id;
    if (auto* left = qobject_cast<CUndeleteWizardPage*>(page(m_previousId))) left->leavePage(backward);
    if (auto* entered = qobject_cast<CUndeleteWizardPage*>(page(id))) entered->enterPage(backward);
    m_previousId = id;
    // The More menu's scan entries act on the Detailed Scan page, which
    // shows, hides and enables the button itself; every other page shows
    // the button with the settings entry alone.
    const bool scanPage = id == eScanPage;
    actSaveScanInfo()->setVisible(scanPage);
    actScan()->setVisible(scanPage);
    m_moreSeparator->setVisible(scanPage);
    if (!scanPage && m_moreButton != nullptr) {
        m_moreButton->setEnabled(true);
        m_moreButton->show();
    }
}

void CUndeleteWizard::_onSettings()
{
    settings::CSettingsDialog dialog(this, 0);
    dialog.exec();
}

void CUndeleteWizard::_onCustomButtonClicked(int which)
{
    if (which != QWizard::CustomButton1) return;
    CAboutDialog dialog(this);
    dialog.exec();
}

void CUndeleteWizard::_onHelp()
{
    const QString file = helpFilePath();
    // Neither the help viewer nor a help library took the file: the user
    // learns why Help showed nothing.
    if (!showHelp(nullptr, file, 1, 0))
        QMessageBox::information(this, productNameWithVersion(2, true),
                                 tr("The help file \"%1\" cannot be shown.").arg(QDir::toNativeSeparators(file)),
                                 QMessageBox::Ok);
}

void CUndeleteWizard::_onTaskStarted()
{
    if (QAbstractButton* b = button(QWizard::BackButton)) b->setEnabled(false);
    if (QAbstractButton* b = button(QWizard::CancelButton)) b->setEnabled(false);
}

void CUndeleteWizard::_onTaskDone()
{
    // The first page has nothing to go back to, so Back stays off until two pages are on the path.
    if (visitedIds().size() >= 2) button(QWizard::BackButton)->setEnabled(true);
    button(QWizard::CancelButton)->setEnabled(true);
    // With a duration of 0 the taskbar alert lasts until the window becomes active.
    if (isMinimized()) QApplication::alert(this, 0);
}

void CUndeleteWizard::_onProductNameChanged()
{
    if (auto* current = qobject_cast<CUndeleteWizardPage*>(currentPage())) setStepTitle(current->pageTitle());
}

// These empty overrides stop QWizard from calling the pages' own initializePage and cleanupPage.
// Page setup belongs in enterPage and leavePage.
void CUndeleteWizard::initializePage(int) {}
void CUndeleteWizard::cleanupPage(int) {}

void CUndeleteWizard::keyPressEvent(QKeyEvent* event)
{
    // QDialog would turn Escape into reject(), and a stray key press would begin closing the
    // program.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QWizard::keyPressEvent(event);
}

void CUndeleteWizard::resizeEvent(QResizeEvent* event)
{
    QWizard::resizeEvent(event);
    // Stretches the banner to the full window width and keeps its own height.
    setPixmap(QWizard::BannerPixmap, m_banner->scaled(QSize(width(), m_banner->pixmap().height())));
}

void CUndeleteWizard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Sent only when the window leaves the minimized state; a change between normal and
        // maximized does not count.
        if (!isMinimized() && (change->oldState() & Qt::WindowMinimized)) emit restored();
    } else if (event->type() == QEvent::LanguageChange) {
        retranslateMainActions();
        _onProductNameChanged();
        setButtonTexts();
    }
    QWizard::changeEvent(event);
}

// Counts how deep the close calls are nested. A result of zero or less is reset to 1, so the
// outermost call always sees 1.
void CUndeleteWizard::raiseCloseNesting()
{
    if (m_closeNesting.fetchAndAddOrdered(1) + 1 <= 0) m_closeNesting.storeRelease(1);
}

void CUndeleteWizard::lowerCloseNesting()
{
    if (m_closeNesting.fetchAndAddOrdered(-1) - 1 < 0) m_closeNesting.storeRelease(0);
}

// Reached directly from Exit, or from inside closeEvent, because QDialog::closeEvent calls
// reject(). Directly the count is 1 and the user is asked. From closeEvent it goes 0, 1, 2, so the
// question already answered there is not put again.
void CUndeleteWizard::reject()
{
    raiseCloseNesting();
    if (m_closeNesting.loadAcquire() != 1 || confirmClose()) QWizard::reject();
    lowerCloseNesting();
}

void CUndeleteWizard::closeEvent(QCloseEvent* event)
{
    raiseCloseNesting();
    if (confirmClose())
        QWizard::closeEvent(event);
    else
        event->ignore();
    lowerCloseNesting();
}

// True lets the window close. A busy task refuses at once, before any question about saving;
// otherwise the answer is the reverse of the cancel flag from the save question.
bool CUndeleteWizard::confirmClose()
{
    if (CDriveTaskLauncher::instance().isBusy()) {
        restoreMinimizedWindow(this);
        QMessageBox::warning(this, productNameWithVersion(2, true),
                             tr("Stop current operation before closing %1").arg(productNameWithVersion(0, true)),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    return !askToSaveAllScanInformation();
}

// Returns true when closing must be called off, either by Cancel or by a save that did not
// succeed.
bool CUndeleteWizard::askToSaveAllScanInformation()
{
    CDriveListManager& manager = CDriveListManager::instance();
    // The lock covers only the copying of the list. It is released before the question, which can
    // stay open for as long as the user likes.
    manager.lock();
    const QList<int> drives = manager.allDrives();
    manager.unlock();
    QList<int> unsaved;
    for (int drive : drives)
        if (driveScanUnsaved(CDriveHandle(drive))) unsaved.append(drive);
    bool cancel = false;
    askToSaveScanInformation(unsaved, cancel);
    if (CDriveTaskLauncher::instance().isBusy()) CDriveTaskLauncher::instance().waitForCurrent();
    return cancel;
}

void CUndeleteWizard::askToSaveScanInformation(const QList<int>& drives, bool& cancel)
{
    // One question for all the drives whose scans are not saved, in list
    // order; Yes saves each of them.
    cancel = false;
    if (drives.isEmpty()) return;
    QStringList names;
    for (int drive : drives) {
        QString name;
        // A drive without a display name is still listed by its number, such as "Drive 3".
        if (!driveDisplayName(CDriveHandle(drive), name)) name = tr("Drive %1").arg(drive);
        names.append(QStringLiteral("<b>%1</b>").arg(name));
    }
    const auto answer =
        QMessageBox::question(this, tr("Save scan information"),
                              tr("Do you want to save the scan information for %1 ?").arg(names.join(", ")),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel) {
        cancel = true;
        return;
    }
    // No leaves cancel false, so the caller goes on without saving.
    if (answer != QMessageBox::Yes) return;
    // The first failure ends the loop: if the second of three drives is not saved, the third is
    // not tried and cancel is set. Closing the file chooser without a file counts as such a
    // failure.
    for (int drive : drives)
        if (!saveScanInformation(drive)) {
            cancel = true;
            return;
        }
}

// Starts the save and waits for it while handling events. True means the task ran and ended well,
// not merely that it started.
bool CUndeleteWizard::saveScanInformation(int drive)
{
    DriveTaskPtr task;
    if (!startSaveScanTask(this, drive, task)) return false;
    while (task && task->isRunning()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return task && task->isOk();
}

// Asks for a target until one is acceptable or the chooser returns none, then launches the save.
// True reports only the launch; the caller watches the task for its outcome. The task is assigned
// before the launch, so it can be set even when the result is false.
bool CUndeleteWizard::startSaveScanTask(QWidget* parent, int drive, DriveTaskPtr& task, const QString& relatedWarning)
{
    if (drive == -1) return false;
    QList<int> protectedDrives;
    // The parents are guarded as well as the drive, since a write to a disk that holds the scanned
    // one can hit the same data.
    driveParents(CDriveHandle(drive), protectedDrives);
    protectedDrives.append(drive);
    VirtualPathPtr target;
    for (;;) {
        const VirtualPathPtr suggestion = defaultTargetPath(kScanInfoKind, drive);
        target = g_chooser(parent, suggestion);
        if (!target) return false;
        bool matched = false;
        QMessageBox::StandardButton answer = QMessageBox::Save;
        for (int guarded : protectedDrives) {
            // The disk's own image or device is refused: the file dialog
            // comes again.
            const bool itself = pathIsDriveSource(target, guarded);
            // An unrelated drive is skipped; the first one that matches decides the answer and
            // ends the loop.
            if (!itself && !drivesRelated(target, guarded)) continue;
            matched = true;
            if (itself) {
                QMessageBox::critical(parent, productNameWithVersion(2, true),
                                      tr("The file to write is the disk being read: writing it would destroy the "
                                         "data on it. Please choose another file."));
                answer = QMessageBox::Cancel;
                break;
            }
            const QString text =
                !relatedWarning.isEmpty()
                    ? relatedWarning
                    : tr("Writing the scan information to the disk being scanned may overwrite or damage deleted "
                         "file. Click Cancel to abort or Save at your own risk");
            answer = QMessageBox::critical(parent, productNameWithVersion(2, true), text,
                                           QMessageBox::Cancel | QMessageBox::Save, QMessageBox::NoButton);
            break;
        }
        // Leaves with a target that matched no guarded drive or that the user chose to save to
        // anyway. Cancel in the warning does not give up the save but opens the chooser again.
        if (!matched || answer == QMessageBox::Save) break;
    }
    target->addExtensionIfMissing(QStringLiteral("scn"));
    if (g_saveTaskMaker == nullptr) return false;
    task = g_saveTaskMaker(drive, target, parent);
    return CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterMainWindow);
}
