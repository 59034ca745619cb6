#include "gui/wizard/recover_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/recovery/forensic_log_dialog.h"
#include "gui/tasks/image_texts.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/wizard/bad_sectors_dlg.h"
#include "gui/recovery/forensic_log.h"

namespace {

constexpr int kRecoveryFolderKind = 1;

// The program's recovery settings the four boxes stand for: the boxes
// start from them and Recover > writes them back, so that a choice made
// here holds after the program starts again.
constexpr int kIgnoreFileMask = 68;
constexpr int kRecoverStreams = 69;
constexpr int kRecoverSecurity = 70;
constexpr int kRemoveHidden = 72;

}  // namespace

CRecoverPage::CRecoverPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    m_description = createCaptionLabel(QString());
    m_output = new CSettingsFileNameEdit(this, kRecoveryFolderKind, CSettingsFileNameEdit::SelectFolder, -1,
                                         makeDataProvidersList(true));
    m_options = new QGroupBox(this);
    m_options->setAlignment(Qt::AlignHCenter);
    m_realFolders = new QCheckBox(m_options);
    m_allContent = new QCheckBox(m_options);
    m_streams = new QCheckBox(m_options);
    m_security = new QCheckBox(m_options);
    m_hidden = new QCheckBox(m_options);
    m_badSectors = new QPushButton(m_options);

    auto* group = new QVBoxLayout(m_options);
    for (QCheckBox* box : {m_realFolders, m_allContent, m_streams, m_security, m_hidden}) group->addWidget(box);
    group->addWidget(m_badSectors, 0, Qt::AlignRight);
    group->addSpacing(4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_description);
    layout->addSpacing(10);
    layout->addWidget(m_output);
    layout->addSpacing(10);
    layout->addWidget(m_options);

    connect(m_badSectors, &QPushButton::clicked, this, &CRecoverPage::_onShowBadSectors);

    const CParamStore& store = CParamStore::instance();
    m_allContent->setChecked(store.getBool(kIgnoreFileMask));
    m_streams->setChecked(store.getBool(kRecoverStreams));
    m_security->setChecked(store.getBool(kRecoverSecurity));
    m_hidden->setChecked(store.getBool(kRemoveHidden));
}

CRecoverPage::~CRecoverPage() = default;

QString CRecoverPage::pageTitle() const { return tr("Specify Recover Options"); }

bool CRecoverPage::isComplete() const { return true; }

int CRecoverPage::nextId() const { return CUndeleteWizard::eRecoverProgressPage; }

void CRecoverPage::retranslate()
{
    m_description->setText(
        tr("Select an output folder to write recovered files and click Next. You may also specify "
           "advanced recovery options."));
    // The long advice goes into the word-wrapped line above the edit, the
    // short label beside it: the other way round the advice, which does not
    // wrap, would leave the path edit no width at all.
    m_output->setCaption(tr("Output folder:"));
    m_output->setComment(
        tr("To prevent additional data loss the destination folder should be located on the "
           "physical drive different from the original faulty drive."));
    m_realFolders->setText(tr("Recover real folders structure"));
    m_allContent->setText(tr("Recover all content of a selected folder, ignoring specified File Mask"));
    m_streams->setText(tr("Recover alternative data streams for NTFS files. Has no effect on FAT files"));
    m_security->setText(tr("Recover security attributes for NTFS files. Has no effect on FAT files"));
    m_hidden->setText(tr("Do not recover hidden and system attributes"));
    m_badSectors->setText(tr("Bad Sectors Options..."));
    m_options->setTitle(tr("Advanced recovery options"));
    setButtonText(QWizard::NextButton, tr("Recover >"));
}

void CRecoverPage::leavePage(bool) { setButtonText(QWizard::NextButton, tr("Next >")); }

void CRecoverPage::enterPage(bool backward)
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard != nullptr) wizard->setStepTitle(pageTitle());
    if (!backward && wizard != nullptr) {
        m_output->setSourceDrive(wizard->filesDrive());
        const file_system::ViewPtr& view = wizard->recoverOptions().view;
        // Only a grouping view has folders of its own beside the real ones.
        m_realFolders->setVisible(view && view->isEnumerated());
    }
    m_output->loadLastPaths();
    CUndeleteWizardPage::enterPage(backward);
}

bool CRecoverPage::openForensicLog()
{
    CForensicLogManager& log = forensicLog();
    if (!log.isForensicModeEnabled()) return true;
    QString path;
    uint32_t error = 0;
    if (log.openForComingSession(&path, &error)) return true;
    const QString reason = error != 0 ? image_texts::osErrorText(error) : tr("The file could not be opened.");
    QMessageBox::critical(
        this, productNameWithVersion(2, true),
        tr("The forensic log \"%1\" can not be opened for writing: %2\nThe recovery is not started.").arg(path, reason),
        QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

bool CRecoverPage::validatePage()
{
    if (!m_output->validate()) return false;
    forensicLog();
    if (!recovery::askForensicCase(this)) return false;
    // A forensic recovery never runs without its audit trail.
    if (!openForensicLog()) return false;
    m_output->saveLastPaths();
    CParamStore& store = CParamStore::instance();
    store.setBool(kIgnoreFileMask, m_allContent->isChecked());
    store.setBool(kRecoverStreams, m_streams->isChecked());
    store.setBool(kRecoverSecurity, m_security->isChecked());
    store.setBool(kRemoveHidden, m_hidden->isChecked());

    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard == nullptr) return false;
    recovery::CRecoverOptions& options = wizard->recoverOptions();
    options.ignoreFileMask = m_allContent->isChecked();
    options.recoverMetafiles = false;
    options.restoreFolders = true;
    options.restoreRealFolders = m_realFolders->isHidden() ? true : m_realFolders->isChecked();
    options.restoreFromRoot = true;
    options.recoverFlags = recovery::CRecoverOptions::FlagAlways;
    if (m_streams->isChecked()) options.recoverFlags |= recovery::CRecoverOptions::FlagStreams;
    if (m_security->isChecked()) options.recoverFlags |= recovery::CRecoverOptions::FlagSecurity;
    options.brokenNamePolicy = recovery::CRecoverOptions::PolicyAsk;
    options.existsPolicy = recovery::CRecoverOptions::PolicyAsk;
    options.hiddenPolicy =
        m_hidden->isChecked() ? recovery::CRecoverOptions::PolicyRemove : recovery::CRecoverOptions::PolicyAsk;
    options.providers = m_output->providersList();
    return options.view && !options.driveObject.isNull();
}

void CRecoverPage::_onShowBadSectors()
{
    // The dialog keeps its own settings; its answer changes nothing here.
    CBadSectorsDlg dialog(this);
    dialog.exec();
}
