/*
 * Shows the device tree, turns the current row into the drive the wizard works on, and starts disk
 * imaging from it. A row change checks the row in the model, sets the shared menu actions and
 * rewrites the note under the list; the model's signal then makes the wizard ask isComplete again,
 * which stores the drive in the wizard. Rebuilding the list discards its rows, so a drive is
 * remembered by its index number and looked up again afterwards. Opening and imaging go through
 * function pointers kept for the whole program, which must be installed before those actions have
 * an effect. An imaging task is held by the page until its outcome is reported or another one is
 * launched.
 */
#include "gui/wizard/drives_page.h"

#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/tasks/drive_list_watch.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/task_wiring.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/sizeable_header_view.h"

namespace {

// Passed to the model at every rebuild, so that entering the page and refreshing it list the same
// kinds of entries.
constexpr int kSelectDiskFilter = CDeviceTreeModel::eHideExtraFound | CDeviceTreeModel::eHideRecognized;
// Bits of driveGuiFlags. The first bars imaging and permits removal, the second permits removal,
// and the third bars imaging for block RAIDs alone.
constexpr uint32_t kOpenedImage = 0x80;
constexpr uint32_t kUserAdded = 0x100;
constexpr uint32_t kNoImage = 0x200;

// Shared by all pages and null until installed. Without an opener the open action does nothing,
// without a maker no task starts, and without texts the outcome box has an empty name and error.
CDrivesPage::ImageTaskMaker g_imageTaskMaker = nullptr;
CDrivesPage::ImageOpener g_imageOpener = nullptr;
CDrivesPage::TaskTexts g_taskTexts = nullptr;

}  // namespace

void CDrivesPage::setImageTaskMaker(ImageTaskMaker maker) { g_imageTaskMaker = maker; }
void CDrivesPage::setImageOpener(ImageOpener opener) { g_imageOpener = opener; }
void CDrivesPage::setImageTaskTexts(TaskTexts texts) { g_taskTexts = texts; }
CDrivesPage::ImageTaskMaker CDrivesPage::imageTaskMaker() { return g_imageTaskMaker; }
CDrivesPage::ImageOpener CDrivesPage::imageOpener() { return g_imageOpener; }
CDrivesPage::TaskTexts CDrivesPage::imageTaskTexts() { return g_taskTexts; }

CDrivesPage::CDrivesPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    // The model gets no owner here; the destructor deletes it.
    m_model = new CDeviceTreeModel(nullptr, true, true);
    m_model->setForceCheck(true);
    m_view = new CDeviceTreeView(this);
    m_view->setModel(m_model);
    m_view->setSortingEnabled(true);
    m_view->header()->setSectionsMovable(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setDragEnabled(false);
    m_view->setDropIndicatorShown(false);

    connect(m_view->header(), &QHeaderView::sectionClicked, this, &CDrivesPage::_onSortTreeView);
    connect(m_view, &QWidget::customContextMenuRequested, this, &CDrivesPage::_onCustomContextMenu);
    connect(m_view, &CTableTreeView::currentChangedSignal, this, &CDrivesPage::_onCurrentItemChanged);
    // QWizard answers completeChanged by calling isComplete again, which is how Next follows the
    // checked drive.
    connect(m_model, &CDeviceTreeModel::driveSelectChanged, this, &QWizardPage::completeChanged);

    m_heading = createCaptionLabel(QString());
    m_description = new QLabel(this);
    m_description->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading, 0);
    layout->addSpacing(10);
    layout->addWidget(m_description, 0);
    layout->addWidget(m_view, 10);
    m_unusableNote = new QLabel(this);
    m_unusableNote->setWordWrap(true);
    m_unusableNote->hide();
    layout->addWidget(m_unusableNote, 0);
    // Opening an image is also offered on the page itself: the list's menu
    // offers it only over its empty part, where few users look.
    // The button shows the action's own text ("&Open Image...", which a
    // tool button would shorten) and follows its changes.
    m_openImageButton = new QPushButton(this);
    // QAction::changed does not say what changed, so text, icon and enabled state are all copied
    // each time. The first call is made by hand, because the signal comes only with a later
    // change.
    auto follow = [this] {
        m_openImageButton->setText(actOpenImage()->text());
        m_openImageButton->setIcon(actOpenImage()->icon());
        m_openImageButton->setEnabled(actOpenImage()->isEnabled());
    };
    follow();
    connect(actOpenImage(), &QAction::changed, m_openImageButton, follow);
    // The button triggers the action instead of calling the slot, so button, menu and shortcut
    // take the same path to _onOpenImageFile.
    connect(m_openImageButton, &QPushButton::clicked, actOpenImage(), &QAction::trigger);
    layout->addWidget(m_openImageButton, 0, Qt::AlignLeft);

    connect(actRefreshAll(), &QAction::triggered, this, &CDrivesPage::_onRefresh);
    connect(actRefreshSelected(), &QAction::triggered, this, &CDrivesPage::_onRefreshSelected);
    connect(actRefreshCurrent(), &QAction::triggered, this, &CDrivesPage::_onRefreshSelected);
    connect(actRemove(), &QAction::triggered, this, &CDrivesPage::_onDelete);
    connect(actOpenImage(), &QAction::triggered, this, &CDrivesPage::_onOpenImageFile);
    connect(actCreateImage(), &QAction::triggered, this, &CDrivesPage::_onShowCreateImageDialog);
    m_watch = new CDriveListWatch(this);
    connect(m_watch, &CDriveListWatch::changed, this, &CDrivesPage::_onBlockDevicesChanged);
    // The drive menu's shortcuts ("&Refresh" of the current drive, "&Remove")
    // work on the list while the page shows; their enabled states follow
    // the current row.
    m_view->addAction(actRefreshCurrent());
    m_view->addAction(actRemove());
    // Has to come after the labels, view and model exist: it sets the label texts and then runs
    // updateUnusableNote, which reads the view's current row through the model.
    retranslate();
}

CDrivesPage::~CDrivesPage()
{
    // The view is a child widget and outlives this destructor's body, so it lets go of the model
    // before the model is deleted.
    m_view->setModel(nullptr);
    delete m_model;
}

QString CDrivesPage::pageTitle() const { return tr("Select Disk"); }

void CDrivesPage::retranslate()
{
    m_heading->setText(tr("Select presumable location for lost data."));
    m_description->setText(
        tr("If you think that missing data was located on one of the existing logical disks, select corresponding "
           "logical disk and click Next button. If the logical disk with lost data has been re-formatted, deleted, "
           "corrupted, inaccessible or missing due to any other reasons, select corresponding physical drive or its "
           "partition and click Next button."));
    updateUnusableNote();
}

// Callers also use the result as a yes or no: a text that is not empty keeps Next off in
// isComplete and stops imaging in _onShowCreateImageDialog. No drive (-1), a drive without dynamic
// volume facts and a volume that is not incomplete all give an empty string.
QString CDrivesPage::incompleteVolumeText(int drive)
{
    LdmVolumeText ldm;
    if (drive == -1 || !driveLdmVolumeText(drive, ldm) || !ldm.incomplete) return QString();
    return tr("the dynamic volume is incomplete: %1 missing. Attach the missing disks of its disk group, or open "
              "their images, then Refresh and try again.")
        .arg(ldm.missing);
}

// The counterpart of incompleteVolumeText: members are missing, yet the volume is not marked
// incomplete. The two never both return text for the same facts. This one is merely shown in the
// note and does not keep Next off.
QString CDrivesPage::degradedVolumeText(int drive)
{
    LdmVolumeText ldm;
    if (drive == -1 || !driveLdmVolumeText(drive, ldm) || ldm.incomplete || ldm.missing.isEmpty()) return QString();
    return tr("the %1 dynamic volume reads without %2, missing: its data is read from the members at hand. Attach "
              "the missing disks of its disk group, or open their images, then Refresh to read it with them.")
        .arg(ldm.kind, ldm.missing);
}

QString CDrivesPage::ldmComponentText(int drive)
{
    // Stays -1 when the drive is a component but no listed volume owns it; the first message,
    // which names no volume, covers that case.
    int volume = -1;
    QString volumeName;
    if (drive == -1 || !driveLdmComponentVolume(drive, volume, volumeName)) return QString();
    if (volume == -1)
        return tr(
            "a component of a dynamic volume that its disk group's database does not list: it is not a "
            "volume of its own. Select a disk of the group to scan it.");
    return tr("a component of the dynamic volume \"%1\" (the layer on its member disks that the volume is built "
              "on), not a volume of its own. Select \"%1\" to search it, or a member disk to scan it whole.")
        .arg(volumeName);
}

// Picks one message, and the first that applies wins: incomplete volume, component, degraded
// volume, damaged database, partly damaged database, then a size of zero or an unreadable one.
// When none applies the note is hidden.
void CDrivesPage::updateUnusableNote()
{
    const QModelIndex current = m_view->currentIndex();
    const int drive = m_model->driveIndexAt(current);
    // The order of the tests matters: CDriveInfo is built only for a real index on a row that is
    // not a group. Computers and groups are not judged as drives.
    const bool isDrive = drive != -1 && !m_model->isGroupAt(current) && !CDriveInfo(drive).isComputer();
    QString missing = isDrive ? incompleteVolumeText(drive) : QString();
    if (missing.isEmpty() && isDrive) missing = ldmComponentText(drive);
    if (missing.isEmpty() && isDrive) missing = degradedVolumeText(drive);
    if (!missing.isEmpty()) {
        QString name;
        driveDisplayName(CDriveHandle(drive), name);
        // The two-argument arg fills both places in one pass. With chained calls, a drive name
        // containing \"%2\" would itself be filled with the message.
        m_unusableNote->setText(tr("\"%1\": %2").arg(name, missing));
        m_unusableNote->show();
        return;
    }
    // Rows that are not drives get size 1, which leads them into the branch for usable sizes; the
    // drive tests there are skipped and the note ends up hidden.
    qint64 size = isDrive ? driveTotalSize(drive) : 1;
    if (size < 0) {
        // No size among the drive's facts (an empty image file has none):
        // its data, when it can be opened, tells how much it holds.
        if_ptr<IRIO> io;
        io.attach(driveIoObject(CDriveHandle(drive), false, false));
        // When the data cannot be opened the size stays negative, and the text at the end says it
        // cannot be read. An opened object of 0 bytes gets the \"holds no data\" text instead.
        if (io) size = io->GetSize();
    }
    if (size > 0) {
        // A dynamic disk whose database gives no record: the disk can be
        // scanned, and the user is told why its dynamic volumes are not
        // listed.
        if (isDrive && driveDword(CDriveHandle(drive), DI_LDM_DB_DAMAGED, 0) != 0) {
            QString name;
            driveDisplayName(CDriveHandle(drive), name);
            m_unusableNote->setText(
                tr("\"%1\": the database of this dynamic disk (its VMDB and VBLK records) is damaged: its dynamic "
                   "volumes cannot be listed. Scan the disk (Next) to search it for their file systems.")
                    .arg(name));
            m_unusableNote->show();
            return;
        }
        // A database damaged in part still gives the volumes it holds
        // whole; the user is told what it lost.
        const QString lost = isDrive ? driveLdmDatabaseLossText(drive) : QString();
        if (!lost.isEmpty()) {
            QString name;
            driveDisplayName(CDriveHandle(drive), name);
            m_unusableNote->setText(
                tr("\"%1\": the database of this dynamic disk (its VMDB and VBLK records) is damaged in part: %2. "
                   "The dynamic volumes those records belong to are not listed, or are listed as incomplete; the "
                   "others are listed. Scan the disk (Next) to search it for the file systems of those not listed.")
                    .arg(name, lost));
            m_unusableNote->show();
            return;
        }
        m_unusableNote->hide();
        return;
    }
    QString name;
    driveDisplayName(CDriveHandle(drive), name);
    // Only real drives get here, since other rows were given size 1 above. The size is therefore
    // either exactly 0 or negative.
    m_unusableNote->setText(size == 0 ? tr("\"%1\" holds no data (0 bytes): there is nothing on it to scan or "
                                           "recover. Select another disk or image.")
                                            .arg(name)
                                      : tr("The size of \"%1\" cannot be read: it cannot be scanned. Select "
                                           "another disk or image.")
                                            .arg(name));
    m_unusableNote->show();
}

void CDrivesPage::leavePage(bool) {}

// The tree stays locked from its refresh until the model has been rebuilt from its root, so the
// model is not filled from a tree that changes meanwhile. Callers must take drive numbers from the
// old rows before this call, because indexes into the old rows do not carry over.
void CDrivesPage::resetFromTree()
{
    CDriveTree& tree = CDriveTree::instance();
    tree.lock();
    tree.refresh(true);
    m_model->resetModel(tree.root(), kSelectDiskFilter);
    tree.unlock();
}

// Both callers run this after resetFromTree. With no opened image and a single top row of computer
// type 1, that row becomes the view's root and its disks appear at the top level. With one opened
// image, or two top rows, the root is left as it is.
void CDrivesPage::applyTopLevelRule()
{
    // The local computer's disks are the top level only while nothing else
    // is: a group beside it (the volume sets and RAIDs built from its
    // disks) would be hidden with the computer's own row.
    if (m_openedImages != 0 || m_model->rowCount() != 1) return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (driveComputerType(CDriveHandle(m_model->driveIndexAt(index))) == 1) {
            m_view->setRootIndex(index);
            return;
        }
    }
}

// The wizard's drives are cleared first, so a choice from an earlier pass does not linger;
// isComplete sets the current drive again once a usable one is checked.
void CDrivesPage::enterPage(bool backward)
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard != nullptr) {
        wizard->setStepTitle(pageTitle());
        wizard->setCurrentDrive(-1);
        wizard->setFilesDrive(-1);
    }
    // Devices that came or went while another page showed.
    if (m_devicesChanged) refreshAllComputers();
    m_devicesChanged = false;
    resetFromTree();
    // Only a forward entry clears the check. Coming back from a later step does not drop the drive
    // chosen before.
    if (!backward) {
        m_model->setCheckedDrive(-1);
        emit completeChanged();
    }
    applyTopLevelRule();
    m_view->expandAll();
    m_view->resizeColumnToContents(0);
    // Row 0 of the invisible root: the local computer itself while it is
    // the view's root, whose check state the model leaves alone.
    m_view->setCurrentIndex(m_model->index(0, 0));
    // Setting the indicator from code does not emit sectionClicked, so _onSortTreeView does not
    // run here.
    m_view->header()->setSortIndicator(0, Qt::AscendingOrder);
    CUndeleteWizardPage::enterPage(backward);
}

// Besides answering, this hands the checked drive to the wizard whenever the answer is true,
// although the method is const. A size of 0 (empty) and a negative size (unknown) both keep Next
// off. A degraded volume passes, because degradedVolumeText is not asked.
bool CDrivesPage::isComplete() const
{
    const int drive = m_model->checkedDrive();
    if (drive == -1) return false;
    if (driveTotalSize(drive) <= 0) return false;
    // A dynamic volume without a member it cannot do without reads as
    // filler there: nothing of it is searched or recovered as if whole.
    if (!incompleteVolumeText(drive).isEmpty()) return false;
    // A component holds the volume's bytes as its database lays them out:
    // the volume is what is searched.
    if (!ldmComponentText(drive).isEmpty()) return false;
    if (CUndeleteWizard* wizard = undeleteWizard()) wizard->setCurrentDrive(drive);
    return true;
}

// QWizard calls this when Next is pressed. Asking isComplete again tests the drive once more and
// stores it in the wizard just before the page is left.
bool CDrivesPage::validatePage() { return isComplete(); }

int CDrivesPage::nextId() const { return CUndeleteWizard::eActionPage; }

void CDrivesPage::_onCurrentItemChanged(const QModelIndex& current, const QModelIndex&)
{
    // Making a row current also asks the model to check it, so moving through the list with mouse
    // or keyboard chooses the drive without a click on its box.
    m_model->setData(current, Qt::Checked, Qt::CheckStateRole);
    updateDriveActions();
    updateUnusableNote();
}

// Sorting works from the current row and does nothing without one. The row may move, so its drive
// number is kept and the row is found again by that number after the sort.
void CDrivesPage::_onSortTreeView(int nIdx)
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid()) return;
    const int drive = m_model->driveIndexAt(current);
    m_model->setCurrentNode(current);
    m_model->sortCurrentChildren(nIdx, m_view->header()->sortIndicatorOrder());
    m_view->setCurrentIndex(m_model->indexFor(drive));
}

// Also the common last step after a device change, a removal and an opened image. The current
// drive is selected again by its number; if it is gone, the first row takes its place.
void CDrivesPage::_onRefresh()
{
    const int drive = m_model->driveIndexAt(m_view->currentIndex());
    refreshAllComputers();
    resetFromTree();
    m_view->header()->setSortIndicator(0, Qt::AscendingOrder);
    m_view->expandAll();
    m_view->resizeColumnToContents(0);
    applyTopLevelRule();
    QModelIndex index = m_model->indexFor(drive);
    if (!index.isValid()) index = m_model->index(0, 0);
    m_view->setCurrentIndex(index);
    m_view->relayoutColumns();
}

void CDrivesPage::_onBlockDevicesChanged()
{
    // The list is refreshed where the user sees it; another page keeps its
    // drive until Select Disk shows again.
    if (isVisible())
        _onRefresh();
    else
        m_devicesChanged = true;
}

void CDrivesPage::_onRefreshSelected()
{
    const int drive = m_model->driveIndexAt(m_view->currentIndex());
    if (drive != -1) refreshDrive(CDriveHandle(drive), true);
}

// Sets the four actions that depend on the current row; opening an image and refreshing everything
// are left alone. For a group or no drive all four are disabled.
bool CDrivesPage::updateDriveActions()
{
    const QModelIndex current = m_view->currentIndex();
    const int drive = m_model->driveIndexAt(current);
    const bool driveCurrent = drive != -1 && !m_model->isGroupAt(current);
    bool imageAllowed = false;
    bool removable = false;
    if (driveCurrent) {
        const CDriveInfo info(drive);
        const CDriveHandle handle(drive);
        const uint32_t flags = driveGuiFlags(handle);
        const int kind = info.kindCode();
        uint64_t size = 0;
        // A failed size query gives -1, which the test for a size above 0 rejects in the same way
        // as an empty drive.
        const qint64 rawSize = QueryInfoQword(handle.infos(), DI_SIZE, size) ? qint64(size) : -1;
        // For example, with flags 0x200 a block RAID cannot be imaged, while another drive of
        // nonzero kind and known size still can. With flags 0x80 imaging is off for every kind,
        // but removal is on. With flags 0x100 removal is on and imaging depends on the other
        // tests.
        imageAllowed = (kind != kDriveKindBlockRaid || (flags & kNoImage) == 0) && rawSize > 0 && kind != 0 &&
                       !info.isFoundFilesFileSystem() && (flags & kOpenedImage) == 0;
        removable = (flags & kUserAdded) != 0 || info.computerType() == 2 || (flags & kOpenedImage) != 0;
    }
    actCreateImage()->setEnabled(imageAllowed);
    actRefreshSelected()->setEnabled(driveCurrent);
    actRefreshCurrent()->setEnabled(driveCurrent);
    actRemove()->setEnabled(removable);
    return driveCurrent;
}

QMenu* CDrivesPage::buildContextMenu(const QPoint& point)
{
    // Over the empty part of the list indexAt gives an invalid index. That clears the current row,
    // so the menu below becomes the one that opens images and refreshes everything; a group row
    // gets that menu too.
    m_view->setCurrentIndex(m_view->indexAt(point));
    // Called here even though a row change already updates the actions: a request on the row that
    // is already current changes nothing, and the result is needed to choose the menu.
    const bool driveCurrent = updateDriveActions();
    auto* menu = new QMenu(this);
    if (driveCurrent) {
        menu->addAction(actCreateImage());
        menu->addSeparator();
        menu->addAction(actRemove());
        menu->addAction(actRefreshCurrent());
    } else {
        menu->addAction(actOpenImage());
        menu->addSeparator();
        menu->addAction(actRefreshAll());
    }
    return menu;
}

void CDrivesPage::_onCustomContextMenu(const QPoint& point)
{
    QMenu* menu = buildContextMenu(point);
    menu->exec(QCursor::pos());
    // The menu has the page as parent and would otherwise live as long as the page, one more for
    // each request. The shared actions do not belong to the menu and survive it.
    delete menu;
}

void CDrivesPage::_onDelete()
{
    const int drive = m_model->driveIndexAt(m_view->currentIndex());
    const CDriveHandle handle(drive);
    QString text;
    driveDisplayName(handle, text);
    // Computer type 2 is shown with its host name, since the drive's name alone would not tell on
    // which computer it is.
    if (driveComputerType(handle) == 2) {
        QString host;
        driveHostName(handle, host);
        text += QLatin1Char(' ') + host;
    }
    // No is the default button, so pressing Enter does not remove anything. Any answer but Yes, or
    // a failed removal, leaves list and counter untouched.
    const auto answer = QMessageBox::question(
        this, tr("Confirm drive removal"),
        tr("You are about to remove \"%1\" from the running program configuration. Continue?").arg(text),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    if (!removeDriveFromList(drive, true)) return;
    --m_openedImages;
    _onRefresh();
}

void CDrivesPage::_onOpenImageFile()
{
    if (g_imageOpener == nullptr) return;
    const int drive = g_imageOpener(this);
    if (drive == -1) return;
    // Must be raised before the refresh: applyTopLevelRule reads it there, and at 0 could make the
    // local computer the view's root, which would hide the image's own top row.
    ++m_openedImages;
    _onRefresh();
    m_view->setCurrentIndex(m_model->indexFor(drive));
}

void CDrivesPage::_onShowCreateImageDialog()
{
    const int drive = m_model->driveIndexAt(m_view->currentIndex());
    if (drive == -1) return;
    // A dynamic volume without a member it cannot do without would be
    // imaged as filler where that member's data lies.
    const QString missing = incompleteVolumeText(drive);
    if (!missing.isEmpty()) {
        QString name;
        driveDisplayName(CDriveHandle(drive), name);
        QMessageBox::information(this, productNameWithVersion(2, true),
                                 tr("Failed to create image for \"%1\" : %2").arg(name, missing), QMessageBox::Ok);
        return;
    }
    // The dialog stays alive until the end of this method, so the parameters it returns by
    // reference are valid throughout the launch.
    CCreateImageDialog dialog(drive, this);
    if (dialog.exec() != QDialog::Accepted) return;
    launchImageTask(dialog.imageParameters());
}

void CDrivesPage::launchImageTask(const CreateImageParams& params)
{
    // The previous task's handle is dropped first, so without a maker, or when the maker returns
    // none, imageTask() is empty and not left over from an earlier run.
    m_imageTask = DriveTaskPtr();
    if (g_imageTaskMaker != nullptr) m_imageTask = g_imageTaskMaker(params, this);
    if (!m_imageTask) return;
    // Kind 1 reports through the Ovz slots and any other kind through the byte image slots; both
    // pairs end in reportImageOutcome. A canceled task skips it and so shows no box.
    const bool ovz = params.kind == 1;
    launchTaskFor(m_imageTask, this,
                  {.done = ovz ? &CDrivesPage::_onSuccessCreateOvzImage : &CDrivesPage::_onSuccessCreateByteImage,
                   .canceled = &CDrivesPage::_onImageCreationFinished,
                   .failed = ovz ? &CDrivesPage::_onFailedCreateOvzImage : &CDrivesPage::_onFailedCreateByteImage});
}

// The texts are read through the task's raw pointer, so the handle is released only after they
// have been fetched and shown. A second call for the same task finds the handle empty and returns
// without another box.
void CDrivesPage::reportImageOutcome(bool success)
{
    if (!m_imageTask) return;
    QString name;
    QString error;
    if (g_taskTexts != nullptr) g_taskTexts(m_imageTask.get(), name, error);
    const QString text = success ? tr("Image for \"%1\" was successfully created.").arg(name)
                                 : tr("Failed to create image for \"%1\" : %2").arg(name, error);
    QMessageBox::information(this, productNameWithVersion(2, true), text, QMessageBox::Ok);
    m_imageTask = DriveTaskPtr();
    _onImageCreationFinished();
}

void CDrivesPage::_onFailedCreateOvzImage() { reportImageOutcome(false); }
void CDrivesPage::_onSuccessCreateOvzImage() { reportImageOutcome(true); }
void CDrivesPage::_onFailedCreateByteImage() { reportImageOutcome(false); }
void CDrivesPage::_onSuccessCreateByteImage() { reportImageOutcome(true); }

// Reached after success and failure through reportImageOutcome and directly after a cancel, so the
// parameter store's pattern is applied whichever way the task ends.
void CDrivesPage::_onImageCreationFinished() { CParamStore::instance().applyBadSectorsPattern(); }
