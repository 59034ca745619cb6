/*
 * Builds the questions of a running recovery and turns the button pressed into a numeric answer.
 * Each button closes its dialog as accepted, so the caller has to tell them apart by answer() and
 * not by the dialog's result. The notice also edits the provider list it is given, which is how a
 * newly chosen output folder reaches the recovery. The hidden-attribute question changes nothing
 * itself and only reports the choice.
 */
#include "gui/recovery/recovery_prompts.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/app/ext_label.h"
#include "gui/app/formatter.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/file_data_item.h"
#include "gui/vfs/virtual_path.h"

#include <utility>
#include <vector>

namespace {

// The recovery folder among the target-file kinds.
constexpr int kRecoveryFolderKind = 1;

}  // namespace

namespace recovery {

// Only an explicit Yes gives true; Escape counts as No, so the recovery goes on.
bool confirmAbortRecovery(QWidget* parent)
{
    return QMessageBox::question(
               parent, QCoreApplication::translate("ogui", "Abort recover operation"),
               QCoreApplication::translate("ogui", "Do you really want to abort the recover operation?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString displayPath(const ProvidersListPtr& providers, const QString& path)
{
    if (!providers) return path;
    const ProviderPtr current = providers->current();
    return current ? current->toNativeSeparators(path) : path;
}

CRecoverUserNotifyDlg::CRecoverUserNotifyDlg(const ProvidersListPtr& providers, int sourceDrive, const QString& path,
                                             qint64 size, const QString& message, QWidget* parent)
    : QDialog(parent), m_providers(providers)
{
    setWindowTitle(message);
    auto* top = new QVBoxLayout(this);
    auto* info = new QGroupBox(tr("Current file information"), this);
    auto* grid = new QGridLayout(info);
    grid->addWidget(new QLabel(tr("File Name: "), info), 0, 0, Qt::AlignVCenter);
    auto* name = new CExtLabel(displayPath(providers, path), 2, info);
    name->setMinimumWidth(400);
    grid->addWidget(name, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(new QLabel(tr("File Size: "), info), 1, 0);
    auto* sizeLabel = new QLabel(formatNumber(size, false, 0, -1, 2), info);
    sizeLabel->setTextFormat(Qt::PlainText);
    grid->addWidget(sizeLabel, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    top->addWidget(info);

    // The editor puts the remembered folders of its kind into its list, and
    // this list is the running recovery's own target: the folders in hand
    // are put back and shown, so that only a folder chosen here changes
    // where the recovery writes.
    std::vector<std::pair<ProviderPtr, QString>> inHand;
    const int currentIndex = providers ? providers->currentIndex() : -1;
    // The folders have to be noted before the editor is constructed, because its constructor
    // already changes them. Without a list nothing is collected and the index stays -1, which
    // skips the restore below.
    for (uint64_t i = 0; providers && i < providers->count(); ++i)
        if (const ProviderPtr provider = providers->at(i))
            inHand.emplace_back(provider, vfs::itemFullPath(provider->currentItem()));
    m_output = new CSettingsFileNameEdit(this, kRecoveryFolderKind, CSettingsFileNameEdit::SelectFolder, sourceDrive,
                                         providers);
    // The order matters: folders first, then the current index, then the editor's text, which is
    // built from whichever provider is current at that moment.
    if (currentIndex >= 0) {
        for (const auto& [provider, folder] : inHand) provider->setCurrentPath(folder, true);
        providers->setCurrentIndex(uint64_t(currentIndex));
        if (const ProviderPtr current = providers->current())
            m_output->setPath(
                VirtualPath::make(current, current->toNativeSeparators(vfs::itemFullPath(current->currentItem()))));
    }
    m_output->setComment(tr("Output folder:"));
    m_output->setCaption(QString());
    m_output->setEmptyPathAllowed(false);
    m_output->setMinimumWidth(400);
    top->addWidget(m_output);

    auto* buttons = new QHBoxLayout;
    auto* abort = new QPushButton(tr("&Abort Recovery"), this);
    auto* skip = new QPushButton(tr("S&kip File"), this);
    auto* goOn = new QPushButton(tr("&Continue Recovery"), this);
    // Enter continues the recovery, so ending it or losing the file takes a deliberate click.
    goOn->setDefault(true);
    buttons->addWidget(abort);
    buttons->addWidget(skip);
    buttons->addWidget(goOn);
    top->addLayout(buttons);
    // Continue goes through the overridden accept() and its folder check; the other two buttons
    // bypass that check.
    connect(goOn, &QPushButton::clicked, this, &CRecoverUserNotifyDlg::accept);
    connect(abort, &QPushButton::clicked, this, &CRecoverUserNotifyDlg::_onAbort);
    connect(skip, &QPushButton::clicked, this, &CRecoverUserNotifyDlg::_onSkip);
    setSizeGripEnabled(false);
    // Has to come last, since the size hint is computed from the widgets already in the layout.
    setFixedSize(minimumSizeHint());
}

// A folder the editor refuses keeps the notice open, with nothing saved and the answer untouched.
// After a full disk, 8 alone does not cause another write: fullDiskResult also looks at whether
// the target changed.
void CRecoverUserNotifyDlg::accept()
{
    if (!m_output->validate()) return;
    m_output->saveLastPaths();
    m_answer = 8;
    QDialog::accept();
}

// A No in the confirmation returns to the open notice. The base class's accept() is called by name
// because the override would check the folder and replace 7 with 8.
void CRecoverUserNotifyDlg::_onAbort()
{
    if (!confirmAbortRecovery(this)) return;
    m_answer = 7;
    QDialog::accept();
}

// Works even when the output folder is not acceptable, and does not save the editor's paths.
// interruptionResult turns this answer into StepSkipped.
void CRecoverUserNotifyDlg::_onSkip()
{
    m_answer = 5;
    QDialog::accept();
}

}  // namespace recovery

// Asks whether a hidden file should lose that attribute, with one check box that widens either
// answer to the files that follow. The box is read only when a button is clicked, so it can be
// ticked or cleared freely before that. Closing the window without a button leaves the answer at
// 0, which is neither remove nor continue.
CRemoveHiddenDlg::CRemoveHiddenDlg(const QString& path, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(productNameWithVersion(2, true));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize, iconSize));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(20);
    // The label renders HTML, so the path is escaped; otherwise a file name containing an
    // ampersand could be read as markup and shown wrongly.
    auto* text = new QLabel(tr("File <b>%1</b> being recovered has attribute <b>hidden</b>.<br>The current Windows "
                               "Explorer settings on your PC do not permit to show this file type.<br>Click "
                               "\"Remove\" to remove the attribute or \"Continue\" to leave the settings as is.")
                                .arg(path.toHtmlEscaped()),
                            this);
    text->setTextFormat(Qt::RichText);
    row->addWidget(text);
    top->addLayout(row);
    m_applyToAll = new QCheckBox(tr("Apply the answer to all recovered files"), this);
    top->addWidget(m_applyToAll);
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(tr("Remove"), this);
    auto* goOn = new QPushButton(tr("Continue"), this);
    // Enter keeps the attribute, the choice that leaves the file as it was found.
    goOn->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(remove);
    buttons->addWidget(goOn);
    buttons->addStretch();
    top->addLayout(buttons);
    connect(remove, &QPushButton::clicked, this, &CRemoveHiddenDlg::_onRemove);
    connect(goOn, &QPushButton::clicked, this, &CRemoveHiddenDlg::_onContinue);
    setSizeGripEnabled(false);
    setFixedSize(minimumSizeHint());
}

// 1 covers this file only. With the box ticked the answer is 2, the kind of answer that lets
// hiddenAttributeStep clear the bits of later files without asking.
void CRemoveHiddenDlg::_onRemove()
{
    m_answer = m_applyToAll->isChecked() ? 2 : 1;
    accept();
}

// 5 leaves this file alone and lets the next hidden one ask again; 6 settles it for the rest.
void CRemoveHiddenDlg::_onContinue()
{
    m_answer = m_applyToAll->isChecked() ? 6 : 5;
    accept();
}
