#include "gui/wizard/action_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/app/formatter.h"
#include "engine/objects/info_id.h"
#include "gui/app/product_texts.h"
#include "gui/settings/file_types_widget.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/scan_info_tasks.h"
#include "gui/tasks/task_wiring.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/target_file_kinds.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/wizard/wizard_resources.h"

namespace {

constexpr int kScanInfoKind = 6;
constexpr int kSaveScanInfoShowAgain = 19;

VirtualPathPtr openScanInfoFile(QWidget* parent)
{
    return selectTargetFileToOpen(kScanInfoKind, parent, ProvidersListPtr());
}

DriveTaskPtr makeOpenScanTask(int drive, const VirtualPathPtr& file, QWidget* owner)
{
    DriveTaskPtr task;
    task.adopt(new COpenScanTask(drive, file, owner));
    return task;
}

CActionPage::ScanInfoOpener g_opener = &openScanInfoFile;
CActionPage::OpenTaskMaker g_openTaskMaker = &makeOpenScanTask;

}  // namespace

CSaveScanInfoMsgBox::CSaveScanInfoMsgBox(const QString& text, QWidget* parent)
    : CShowAgainMessageBox(kSaveScanInfoShowAgain, text, QStyle::SP_MessageBoxInformation, Continue | Cancel, parent)
{
}

void CActionPage::setScanInfoOpener(ScanInfoOpener opener)
{
    g_opener = opener != nullptr ? opener : &openScanInfoFile;
}

void CActionPage::setOpenTaskMaker(OpenTaskMaker maker)
{
    g_openTaskMaker = maker != nullptr ? maker : &makeOpenScanTask;
}

CActionPage::CActionPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    registerWizardResources();
    m_fast = new QRadioButton(this);
    m_detailed = new QRadioButton(this);
    m_open = new QRadioButton(this);
    m_fileTypes = new QCheckBox(this);
    m_fileTypesButton = new QPushButton(this);
    m_save = new QCheckBox(tr("Save Scan Info &to File: "), this);
    m_saveEdit =
        new CSettingsFileNameEdit(this, kScanInfoKind, CSettingsFileNameEdit::SaveFile, -1, ProvidersListPtr());
    m_saveEdit->setCaptionVisible(false);
    m_saveEdit->setSameDriveWarning(
        tr("Writing the scan information to the disk being scanned may overwrite or damage deleted file. Click Cancel "
           "to abort or Save to continue at your own risk."));
    m_saveEdit->setEnabled(false);
    m_saveEdit->setPath(VirtualPathPtr());

    m_detailedDescription = new QLabel(this);
    m_explanation = new QLabel(this);
    m_caption = createCaptionLabel(QString());
    m_openDescription = new QLabel(this);
    m_fastDescription = new QLabel(this);

    m_options = new QGroupBox(this);
    m_options->setAlignment(Qt::AlignHCenter);
    auto* boxLayout = new QVBoxLayout(m_options);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addSpacing(-2);
    left->addWidget(m_fileTypes);
    left->addSpacing(4);
    left->addWidget(m_fileTypesButton);
    left->addStretch();
    top->addLayout(left);
    top->addSpacing(20);
    m_explanation->setWordWrap(true);
    top->addWidget(m_explanation, 10, Qt::AlignTop);
    boxLayout->addLayout(top);
    boxLayout->addSpacing(6);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(m_save, 0);
    saveRow->addWidget(m_saveEdit, 1);
    boxLayout->addLayout(saveRow);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(layout->spacing() * 2);
    layout->addWidget(m_caption);
    layout->addSpacing(10);
    m_fastRow = createActionRow(m_fast, QStringLiteral(":/fast_search.png"), m_fastDescription, nullptr);
    layout->addWidget(m_fastRow);
    layout->addWidget(
        createActionRow(m_detailed, QStringLiteral(":/scan_search.png"), m_detailedDescription, m_options));
    layout->addWidget(createActionRow(m_open, QStringLiteral(":/disk_open_scaninfo.png"), m_openDescription, nullptr));
    layout->addStretch(10);

    connect(m_fast, &QRadioButton::clicked, this, &CActionPage::_onFastClicked);
    connect(m_detailed, &QRadioButton::clicked, this, &CActionPage::_onScanClicked);
    connect(m_open, &QRadioButton::clicked, this, &CActionPage::_onScanInfoClicked);
    connect(m_fileTypes, &QCheckBox::toggled, this, &CActionPage::_onToogleFileTypes);
    connect(m_fileTypesButton, &QPushButton::clicked, this, &CActionPage::_onShowFileTypes);
    connect(m_save, &QCheckBox::stateChanged, this, &CActionPage::_onCheckedSave);

    m_fast->setChecked(true);
    m_options->setEnabled(false);
    m_fileTypes->setChecked(true);
    retranslate();
}

QWidget* CActionPage::createActionRow(QRadioButton* choice, const QString& icon, QLabel* description, QWidget* extra)
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(choice);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(15, 0, 0, 0);
    line->setSpacing(0);
    const QPixmap picture(icon);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(picture);
    iconLabel->setFixedWidth(60);
    iconLabel->setFixedHeight(picture.height());
    line->addWidget(iconLabel, 0, Qt::AlignTop);
    line->addSpacing(8);
    description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    description->setWordWrap(true);
    if (extra == nullptr) {
        line->addWidget(description, 1);
    } else {
        auto* stack = new QVBoxLayout;
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(description);
        stack->addSpacing(8);
        stack->addWidget(extra, 1);
        line->addLayout(stack, 1);
    }
    column->addLayout(line);
    return row;
}

QString CActionPage::pageTitle() const { return tr("Select Action"); }

int CActionPage::currentDrive() const
{
    const CUndeleteWizard* wizard = undeleteWizard();
    return wizard != nullptr ? wizard->currentDrive() : -1;
}

bool CActionPage::offersFastSearch(int driveIndex)
{
    const CDriveHandle drive(driveIndex);
    const int osType = driveOsDriveType(drive);
    if (osType == 3 || osType == 5) return false;
    return driveKind(drive) != kDriveKindPhysical;
}

void CActionPage::retranslate()
{
    m_fast->setText(tr("Fast search for lost files"));
    m_detailed->setText(tr("Detailed scan for lost files"));
    m_open->setText(tr("Open detailed scan information file"));
    m_fileTypes->setText(tr("Enable File Types:"));
    m_fileTypesButton->setText(tr("Known File Types..."));
    m_explanation->setText(
        tr("Detailed scan provides generic support for all file types. Enabling file specific search algorithms may "
           "lead to better recovery results.  It is recommended and enabled by default for all known file types. You "
           "may expedite the scan by disabling some file types that are not in the scope of the recovery."));
    m_options->setTitle(tr("Detailed scan options"));
    m_caption->setText(tr("Select a type of lost files search and click Next."));
    m_openDescription->setText(
        tr("Select this action if you want to load a file with previously saved detailed scan information for the "
           "media and avoid scanning it once again."));
    m_fastDescription->setText(
        tr("Select this action if you want to recover lost files. If files are not found you may try \"Detailed "
           "scan for lost files\"."));
    updateScanDescription();
}

void CActionPage::updateScanDescription()
{
    const QString scan =
        tr("Detailed scan allows application to collect and analyze all the data structures through the entire "
           "media. It may result in finding missing data that otherwise would not be available in quicker recovery "
           "scenarios.");
    if (!offersFastSearch(currentDrive())) {
        m_detailedDescription->setText(scan);
        return;
    }
    m_detailedDescription->setText(
        tr("Select this action if you cannot find the files you want to recover after \"Fast search for lost "
           "files\". Detailed scan allows application to collect and analyze all the data structures through the "
           "entire media. It may result in finding missing data that otherwise would not be available in quicker "
           "recovery scenarios."));
}

void CActionPage::enterPage(bool backward)
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard != nullptr) {
        wizard->setStepTitle(pageTitle());
        wizard->setFilesDrive(-1);
    }
    if (!backward) {
        const int drive = currentDrive();
        const bool fast = offersFastSearch(drive);
        m_fastRow->setVisible(fast);
        m_fast->setChecked(fast);
        m_detailed->setChecked(!fast);
        m_options->setEnabled(!fast);
        m_open->setChecked(false);
        m_saveEdit->setSourceDrive(drive);
        m_saveEdit->setPath(defaultTargetPath(kScanInfoKind, drive));
        m_fileTypes->setChecked(true);
        m_save->setChecked(false);
    }
    CUndeleteWizardPage::enterPage(backward);
}

void CActionPage::leavePage(bool) { m_scanInfoLoaded = false; }

bool CActionPage::isComplete() const { return !CDriveTaskLauncher::instance().isBusy(); }

int CActionPage::nextId() const
{
    return m_fast->isChecked() ? CUndeleteWizard::eFilesPage : CUndeleteWizard::eScanPage;
}

bool CActionPage::isFileTypeScanSelected() const
{
    return nextId() == CUndeleteWizard::eScanPage && m_fileTypes->isChecked();
}

VirtualPathPtr CActionPage::scanInfoTargetPath() const
{
    if (m_detailed->isChecked() && m_save->isChecked()) return m_saveEdit->currentPath();
    return VirtualPathPtr();
}

void CActionPage::warn(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool CActionPage::validatePage()
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (m_scanInfoLoaded) {
        if (wizard != nullptr) wizard->waitForCurrentTask();
        return true;
    }
    if (CDriveTaskLauncher::instance().isBusy()) return false;
    const int current = currentDrive();
    if (current == -1) return false;

    if (m_fast->isChecked()) {
        const CDriveHandle drive(current);
        if (driveHasFileEnumerator(drive)) {
            if (wizard != nullptr) wizard->setFilesDrive(current);
            return true;
        }
        const int kind = driveKind(drive);
        const bool diskLike = kind == kDriveKindVolume || kind == kDriveKindPartition || kind == kDriveKindVolumeSet ||
                              kind == kDriveKindMirror || kind == kDriveKindBlockRaid;
        // The texts name the program's Drive menu, which this wizard has
        // not: each says what the user can do here.
        const QString here =
            tr("Here: choose \"%1\" and click Next, or go Back and select a logical disk.").arg(m_detailed->text());
        if (!diskLike) {
            warn(tr("Selected physical disk"),
                 tr("Select the Scan command from the Drive menu to find all partitions that have ever been located on "
                    "the selected disk or double-click a logical disk to enumerate its files.") +
                     QStringLiteral("\n\n") + here);
        } else if (driveIsRecognized(drive)) {
            warn(productNameWithVersion(2, true),
                 tr("The selected partition does not contain any supported file systems or the file system is "
                    "corrupted."));
        } else {
            warn(productNameWithVersion(2, true),
                 tr("The selected disk does not contain any supported file systems or  the file system is "
                    "corrupted. Select the Scan command from the Drive menu to find and rebuild missing and "
                    "corrupted partitions") +
                     QStringLiteral("\n\n") + here);
        }
        return false;
    }

    if (m_detailed->isChecked()) {
        const CDriveHandle drive(preferredEqualDrive(current));
        const qint64 size = driveTotalSize(drive);
        if (size < driveSectorSize(drive)) {
            warn(productNameWithVersion(2, true),
                 tr("Cannot perform a scan operation on drive with size less then 1 sector!"));
            return false;
        }
        return m_save->isChecked() ? m_saveEdit->validate() : true;
    }

    const VirtualPathPtr file = g_opener(this);
    if (file) {
        const int drive = preferredEqualDrive(current);
        m_openTask = g_openTaskMaker(drive, file, this);
        if (m_openTask) {
            launchTaskFor(m_openTask, this,
                          {.started = &CActionPage::_onScanStarted,
                           .done = &CActionPage::_onScanDataReady,
                           .canceled = &CActionPage::_onScanFailed,
                           .failed = &CActionPage::_onScanFailed});
        }
    }
    return false;
}

void CActionPage::_onFastClicked(bool)
{
    m_fast->setChecked(true);
    m_detailed->setChecked(false);
    m_open->setChecked(false);
    m_options->setEnabled(false);
}

void CActionPage::_onScanClicked(bool)
{
    m_detailed->setChecked(true);
    m_fast->setChecked(false);
    m_open->setChecked(false);
    m_options->setEnabled(true);
}

void CActionPage::_onScanInfoClicked(bool)
{
    m_open->setChecked(true);
    m_fast->setChecked(false);
    m_detailed->setChecked(false);
    m_options->setEnabled(false);
}

void CActionPage::_onToogleFileTypes(bool checked) { m_fileTypesButton->setEnabled(checked); }

void CActionPage::_onShowFileTypes()
{
    CFileTypesDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted && dialog.isChanged()) {
        if (CUndeleteWizard* wizard = undeleteWizard()) wizard->bumpFileTypesRevision();
    }
}

void CActionPage::_onCheckedSave(int state)
{
    if (state != Qt::Checked) {
        m_saveEdit->setEnabled(false);
        return;
    }
    m_saveEdit->setEnabled(true);
    const qint64 estimate = scanInfoEstimate(CDriveInfo(m_saveEdit->sourceDrive()).size());
    CSaveScanInfoMsgBox box(
        tr("The approximate size of the Scan Information for the setup disk space is %1. To avoid re-scanning the same "
           "disk with the same parameters, it is recommended to save the scan information to a file on another HD or "
           "to any removable media device like USB flash card, memory sticks etc.")
            .arg(formatNumber(estimate, false, 0, -1, 2)),
        this);
    const int answer = box.ask();
    if (answer != CShowAgainMessageBox::Continue || (m_saveEdit->isEmpty() && !m_saveEdit->showDialog()))
        m_save->setChecked(false);
}

void CActionPage::_onScanStarted() { emit completeChanged(); }

void CActionPage::_onScanFailed()
{
    // A scan file that was refused or could not be read is said where the
    // user looks, not only in the log.
    if (const auto* open = dynamic_cast<const COpenScanTask*>(m_openTask.get()); open && !open->isCanceled()) {
        const QString text = open->failureText();
        if (!text.isEmpty()) warn(productNameWithVersion(2, true), text);
    }
    emit completeChanged();
}

void CActionPage::_onScanDataReady()
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard != nullptr) {
        const int32_t revision = wizard->scanFileTypesRevision();
        setDriveRawInfo(CDriveHandle(wizard->currentDrive()), kCustomFileTypesRevision, &revision, 4);
    }
    emit completeChanged();
    m_scanInfoLoaded = true;
    if (wizard != nullptr) wizard->next();
}
