#include "gui/recovery/recovering_options_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/io/vfs.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/recovery/file_name_validator.h"
#include "gui/recovery/mask_dialog.h"
#include "gui/vfs/irvfs_providers_list.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/widgets/replacement_char_edit.h"

namespace {

// The recovery group's remembered boxes.
enum : int {
    kCondense = 64,
    kRestoreFolder = 65,
    kRestoreFromRoot = 66,
    kRecoverMetafiles = 67,
    kRecoverStreams = 69,
    kRecoverSecurity = 70,
    kRecoverAttributes = 71,
    kExtraFound = 73,
};

// The recovery folder among the target-file kinds.
constexpr int kRecoveryFolderKind = 1;

}  // namespace

CDialogRecoveringOptions::CDialogRecoveringOptions(const ProvidersListPtr& providers, int sourceDrive, uint32_t mode,
                                                   bool realFolderChoice, int metafileState, QWidget* parent)
    : QDialog(parent), m_providers(providers), m_realFolderChoice(realFolderChoice), m_mode(mode)
{
    setWindowTitle(tr("Recover"));
    setSizeGripEnabled(false);
    m_maskButton = new QPushButton(tr("Define File Mask..."), this);
    connect(m_maskButton, &QPushButton::clicked, this, &CDialogRecoveringOptions::_onFileMask);
    m_ok = new QPushButton(tr("Ok"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);

    m_tabs = new QTabWidget(this);
    auto* mainTab = new QWidget(m_tabs);
    m_condense = new QCheckBox(tr("&Condense successful restoration events"), mainTab);
    m_restoreFolders = new QCheckBox(tr("Restore &folder structure"), mainTab);
    m_restoreRealFolders = new QCheckBox(tr("Restore &real folder structure"), mainTab);
    m_restoreFromRoot = new QCheckBox(tr("Restore from root"), mainTab);
    m_metafiles = new QCheckBox(tr("Recover &metafiles"), mainTab);
    m_streams = new QCheckBox(tr("Recover &alternative data streams"), mainTab);
    m_security = new QCheckBox(tr("Recover &security"), mainTab);
    m_attributes = new QCheckBox(tr("Recover &extended attributes"), mainTab);
    m_skipBadSectors = new QCheckBox(tr("Skip files with &bad sectors"), mainTab);
    m_extraFound = new QCheckBox(tr("Recover Extra Found Files"), mainTab);
    if (mode == recovery::CRecoverOptions::RecoverBadSectorFiles) {
        m_skipBadSectors->setChecked(false);
        m_skipBadSectors->setEnabled(false);
    }

    m_output = new CSettingsFileNameEdit(this, kRecoveryFolderKind, CSettingsFileNameEdit::SelectFolder, sourceDrive,
                                         providers);
    m_output->setComment(tr("Output folder:"));
    m_output->setCaption(QString());
    m_output->setEmptyPathAllowed(false);

    auto* grid = new QGridLayout(mainTab);
    grid->addWidget(m_condense, 0, 0, 1, 2);
    grid->addWidget(m_streams, 0, 2);
    grid->addWidget(m_restoreFolders, 1, 0, 1, 2);
    grid->addWidget(m_security, 1, 2);
    grid->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 2, 0);
    grid->addWidget(m_restoreRealFolders, 2, 1);
    grid->addWidget(m_attributes, 2, 2);
    grid->addWidget(m_restoreFromRoot, 3, 1);
    grid->addWidget(m_skipBadSectors, 3, 2);
    grid->addWidget(m_metafiles, 4, 0, 1, 2);
    grid->addWidget(m_extraFound, 4, 2);
    grid->setColumnStretch(1, 1);
    m_tabs->addTab(mainTab, tr("Main"));

    auto* advanced = new QFrame(m_tabs);
    advanced->setFrameShape(QFrame::NoFrame);
    auto* groups = new QHBoxLayout(advanced);
    auto* exists = new QGroupBox(tr("File Already Exists"), advanced);
    auto* existsLayout = new QVBoxLayout(exists);
    m_existsPrompt = new QRadioButton(tr("Prompt"), exists);
    m_existsRename = new QRadioButton(tr("Rename"), exists);
    m_existsOverwrite = new QRadioButton(tr("Overwrite"), exists);
    m_existsSkip = new QRadioButton(tr("Skip"), exists);
    for (QRadioButton* button :
         {m_existsPrompt.data(), m_existsRename.data(), m_existsOverwrite.data(), m_existsSkip.data()})
        existsLayout->addWidget(button);
    m_existsPrompt->setChecked(true);
    auto* broken = new QGroupBox(tr("Broken File Name"), advanced);
    auto* brokenLayout = new QVBoxLayout(broken);
    m_brokenPrompt = new QRadioButton(tr("Prompt"), broken);
    m_brokenRename = new QRadioButton(tr("Rename and change\nall invalid symbols to:"), broken);
    m_replacement = new CReplacementCharEdit(broken, QLatin1Char('$'));
    m_replacement->setMaxLength(1);
    m_replacement->setText(QStringLiteral("$"));
    m_replacement->setValidator(recovery::makeFileNameValidator(m_replacement));
    m_replacement->setMinimumWidth(30);
    m_replacement->setMaximumWidth(std::max(30, m_replacement->minimumSizeHint().width()));
    m_replacement->setErrorTitle(tr("Broken File Name"));
    m_replacement->setErrorText(tr("Replacement character for broken file name must not be an empty string."));
    m_replacement->setEnabled(false);
    connect(m_brokenRename, &QRadioButton::toggled, m_replacement, &QWidget::setEnabled);
    m_brokenSkip = new QRadioButton(tr("Skip"), broken);
    brokenLayout->addWidget(m_brokenPrompt);
    auto* renameRow = new QHBoxLayout;
    renameRow->addWidget(m_brokenRename);
    renameRow->addWidget(m_replacement);
    renameRow->addStretch();
    brokenLayout->addLayout(renameRow);
    brokenLayout->addWidget(m_brokenSkip);
    brokenLayout->addStretch();
    m_brokenPrompt->setChecked(true);
    auto* hidden = new QGroupBox(tr("Hidden Attribute"), advanced);
    auto* hiddenLayout = new QVBoxLayout(hidden);
    m_hiddenPrompt = new QRadioButton(tr("Prompt"), hidden);
    m_hiddenRemove = new QRadioButton(tr("Remove"), hidden);
    m_hiddenKeep = new QRadioButton(tr("Keep"), hidden);
    hiddenLayout->addWidget(m_hiddenPrompt);
    hiddenLayout->addWidget(m_hiddenRemove);
    hiddenLayout->addWidget(m_hiddenKeep);
    hiddenLayout->addStretch();
    m_hiddenPrompt->setChecked(true);
    groups->addWidget(exists);
    groups->addWidget(broken);
    groups->addWidget(hidden);
    m_tabs->addTab(advanced, tr("Advanced"));
    m_tabs->setCurrentIndex(0);

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_output);
    top->addWidget(m_tabs);
    top->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_maskButton);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    top->addLayout(buttons);

    CParamStore& store = CParamStore::instance();
    m_condense->setChecked(store.getBool(kCondense));
    m_restoreFolders->setChecked(store.getBool(kRestoreFolder));
    m_restoreFromRoot->setChecked(store.getBool(kRestoreFromRoot));
    // metafileState 1: the box follows the parameter.
    m_metafiles->setChecked(metafileState == 1 ? store.getBool(kRecoverMetafiles) : metafileState == 2);
    m_streams->setChecked(store.getBool(kRecoverStreams));
    m_security->setChecked(store.getBool(kRecoverSecurity));
    m_attributes->setChecked(store.getBool(kRecoverAttributes));
    m_extraFound->setChecked(store.getBool(kExtraFound));

    m_restoreFromRoot->setEnabled(m_restoreFolders->isChecked());
    if (!realFolderChoice) {
        m_restoreRealFolders->setChecked(true);
        m_restoreRealFolders->setEnabled(false);
    }
    connect(m_ok, &QPushButton::clicked, this, &CDialogRecoveringOptions::_onClickedOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_restoreFolders, &QCheckBox::stateChanged, this, &CDialogRecoveringOptions::_onSomeCheckedChanged);
    if (realFolderChoice)
        connect(m_restoreRealFolders, &QCheckBox::stateChanged, this, &CDialogRecoveringOptions::_onSomeCheckedChanged);
    resize(minimumSizeHint());
}

CDialogRecoveringOptions::~CDialogRecoveringOptions() = default;

void CDialogRecoveringOptions::_onSomeCheckedChanged(int)
{
    if (m_inChange) return;
    m_inChange = true;
    const bool folders = m_restoreFolders->isChecked();
    if (m_realFolderChoice) {
        m_restoreRealFolders->setEnabled(folders);
        m_restoreFromRoot->setEnabled(folders && !m_restoreRealFolders->isChecked());
        if (m_restoreRealFolders->isChecked()) m_restoreFromRoot->setChecked(true);
    } else {
        m_restoreFromRoot->setEnabled(folders);
    }
    m_inChange = false;
}

void CDialogRecoveringOptions::_onClickedOK()
{
    if (m_replacement->isEnabled() && !m_replacement->validateInput()) {
        m_tabs->setCurrentIndex(1);
        m_replacement->setFocus();
        return;
    }
    if (!m_output->validate()) return;
    CParamStore& store = CParamStore::instance();
    store.setBool(kCondense, m_condense->isChecked());
    store.setBool(kRestoreFolder, m_restoreFolders->isChecked());
    store.setBool(kRestoreFromRoot, m_restoreFromRoot->isChecked());
    store.setBool(kRecoverMetafiles, m_metafiles->isChecked());
    store.setBool(kRecoverStreams, m_streams->isChecked());
    store.setBool(kRecoverSecurity, m_security->isChecked());
    store.setBool(kRecoverAttributes, m_attributes->isChecked());
    store.setBool(kExtraFound, m_extraFound->isChecked());
    m_output->saveLastPaths();
    accept();
}

void CDialogRecoveringOptions::_onFileMask()
{
    CMaskDialog dialog(m_fileMask, this);
    if (dialog.exec() == QDialog::Accepted) dialog.getCriteria(m_fileMask);
}

bool CDialogRecoveringOptions::condenseEvents() const { return m_condense->isChecked(); }
bool CDialogRecoveringOptions::restoreFolders() const { return m_restoreFolders->isChecked(); }
bool CDialogRecoveringOptions::restoreRealFolders() const
{
    return restoreFolders() && m_restoreRealFolders->isChecked();
}
bool CDialogRecoveringOptions::restoreFromRoot() const { return restoreFolders() && m_restoreFromRoot->isChecked(); }
bool CDialogRecoveringOptions::recoverMetafiles() const { return m_metafiles->isChecked(); }
bool CDialogRecoveringOptions::recoverStreams() const { return m_streams->isChecked(); }
bool CDialogRecoveringOptions::recoverSecurity() const { return m_security->isChecked(); }
bool CDialogRecoveringOptions::recoverExtendedAttributes() const { return m_attributes->isChecked(); }
bool CDialogRecoveringOptions::skipBadSectorFiles() const { return m_skipBadSectors->isChecked(); }
bool CDialogRecoveringOptions::recoverExtraFound() const { return m_extraFound->isChecked(); }
QChar CDialogRecoveringOptions::replacementChar() const { return m_replacement->character(); }
bool CDialogRecoveringOptions::existsRename() const { return m_existsRename->isChecked(); }
bool CDialogRecoveringOptions::existsOverwrite() const { return m_existsOverwrite->isChecked(); }
bool CDialogRecoveringOptions::existsSkip() const { return m_existsSkip->isChecked(); }
bool CDialogRecoveringOptions::brokenNameRename() const { return m_brokenRename->isChecked(); }
bool CDialogRecoveringOptions::brokenNameSkip() const { return m_brokenSkip->isChecked(); }
bool CDialogRecoveringOptions::hiddenRemove() const { return m_hiddenRemove->isChecked(); }
bool CDialogRecoveringOptions::hiddenKeep() const { return m_hiddenKeep->isChecked(); }

void CDialogRecoveringOptions::fillOptions(recovery::CRecoverOptions& options, int sourceDrive) const
{
    using recovery::CRecoverOptions;
    options.sourceDrive = sourceDrive;
    options.ignoreFileMask = false;
    options.restoreFolders = restoreFolders();
    options.restoreRealFolders = restoreRealFolders();
    options.restoreFromRoot = restoreFromRoot();
    options.recoverMetafiles = recoverMetafiles();
    options.recoverExtraFound = recoverExtraFound();
    uint32_t flags = CRecoverOptions::FlagAlways;
    if (!condenseEvents()) flags |= CRecoverOptions::FlagReportEachFile;
    if (recoverStreams()) flags |= CRecoverOptions::FlagStreams;
    if (recoverSecurity()) flags |= CRecoverOptions::FlagSecurity;
    if (recoverExtendedAttributes()) flags |= CRecoverOptions::FlagExtendedAttributes;
    if (skipBadSectorFiles()) flags |= CRecoverOptions::FlagSkipBadSectorFiles;
    if (existsOverwrite()) flags |= CRecoverOptions::FlagOverwrite;
    options.recoverFlags = flags;
    options.replacementChar = brokenNameRename() ? replacementChar().unicode() : u'$';
    options.brokenNamePolicy = brokenNameRename() ? CRecoverOptions::PolicyRename
                               : brokenNameSkip() ? CRecoverOptions::PolicySkip
                                                  : CRecoverOptions::PolicyAsk;
    options.existsPolicy = existsOverwrite() ? CRecoverOptions::PolicyOverwrite
                           : existsRename()  ? CRecoverOptions::PolicyRename
                           : existsSkip()    ? CRecoverOptions::PolicySkip
                                             : CRecoverOptions::PolicyAsk;
    options.hiddenPolicy = hiddenRemove() ? CRecoverOptions::PolicyRemove
                           : hiddenKeep() ? CRecoverOptions::PolicySkip
                                          : CRecoverOptions::PolicyAsk;
    options.fileMask = m_fileMask;
}

namespace recovery {

bool runRecoverOptionsDialog(int sourceDrive, bool realFolderChoice, CRecoverOptions& options, QWidget* owner)
{
    // driveRecognize hands out a reference of its own.
    if_ptr<IRIfsContainer> computers;
    computers.attach(CDriveListManager::instance().driveRecognize());
    options.providers = vfs::makeEngineProvidersList(nullptr, computers.get(), sourceDrive);
    CDialogRecoveringOptions dialog(options.providers, sourceDrive, options.mode, realFolderChoice, 1, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.fillOptions(options, sourceDrive);
    return true;
}

}  // namespace recovery
