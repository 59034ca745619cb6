#include "gui/recovery/recover_ui_manager.h"

#include <QCoreApplication>

#include "gui/recovery/bad_sectors_dialog.h"
#include "gui/recovery/broken_name_dialog.h"
#include "gui/recovery/file_exists_dialog.h"
#include "gui/recovery/file_recoverer.h"
#include "gui/recovery/recovering_options_dialog.h"
#include "gui/recovery/recovery_prompts.h"
#include "gui/recovery/target_naming.h"
#include "gui/tasks/blocking_connection.h"

namespace recovery {

namespace {

// The answers of the bad-sector question.
constexpr uint32_t kBadSectorsRecoverAgain = 1;
constexpr uint32_t kBadSectorsNothing = 2;

}  // namespace

CRecoverUIManager::CRecoverUIManager(QWidget* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

void connectRecoverer(CRecoverUIManager* manager, CFileRecoverer* recoverer)
{
    connectBlocking(recoverer, &CFileRecoverer::brokenFileName, manager, &CRecoverUIManager::_onRecoveryFileNameBroken);
    connectBlocking(recoverer, &CFileRecoverer::fileAlreadyExists, manager, &CRecoverUIManager::_onRecoveryFileExist);
    connectBlocking(recoverer, &CFileRecoverer::diskIsFull, manager, &CRecoverUIManager::_onRecoveryDiskIsFull);
    connectBlocking(recoverer, &CFileRecoverer::userAbort, manager, &CRecoverUIManager::_onRecoveryUserAbort);
    connectBlocking(recoverer, &CFileRecoverer::removeHiddenAttr, manager,
                    &CRecoverUIManager::_onRecoveryRemoveHiddenAttr);
    connectBlocking(recoverer, &CFileRecoverer::promtBadSectorsRecovery, manager,
                    &CRecoverUIManager::_onRecoveryPromtBadSectorsRecovery);
}

void CRecoverUIManager::restoreOwnerWindow()
{
    if (!m_owner) return;
    QWidget* window = m_owner->window();
    if (!window->isVisible()) return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    QCoreApplication::processEvents();
}

void CRecoverUIManager::_onRecoveryFileExist(IRecovererCallback* callback)
{
    restoreOwnerWindow();
    CFileAlreadyExistsDialog dialog(m_owner);
    const ProvidersListPtr providers = callback->providers();
    if (providers) dialog.setTargetProvider(providers->current());
    dialog.setFileName(callback->targetNaming().fullPath());
    dialog.setNewName(callback->targetNaming().uniqueName());
    uint32_t answer = AnswerSkip;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const int given = dialog.answer();
    if (accepted && given >= int(AnswerOverwrite) && given <= int(AnswerAbort)) {
        answer = uint32_t(given);
        if (answer == AnswerRename || answer == AnswerRenameAll) callback->setAnswerName(dialog.newName());
    }
    callback->setExistsAnswer(answer);
}

void CRecoverUIManager::_onRecoveryFileNameBroken(IRecovererCallback* callback)
{
    restoreOwnerWindow();
    const file_system::CCommonFile item = callback->currentItem();
    // As found, each undecodable character reads '?'; the proposal is the
    // view's valid form of the name, where they became '$'.
    QString nameAsFound;
    QString proposedName;
    item.name(&nameAsFound, false);
    item.name(&proposedName, true);
    CBrokenNameDialog dialog(nameAsFound, proposedName, QChar(u'$'), m_owner);
    if (dialog.exec() != QDialog::Accepted) {
        callback->setBrokenNameAnswer(AnswerSkip);
        return;
    }
    const uint32_t answer = uint32_t(dialog.answer());
    callback->setBrokenNameAnswer(answer);
    if (answer == AnswerRename) {
        callback->setAnswerName(dialog.newName());
    } else if (answer == AnswerRenameAll) {
        callback->setAnswerName(dialog.newName());
        callback->setReplacementChar(dialog.replacementChar().unicode());
    }
}

void CRecoverUIManager::_onRecoveryDiskIsFull(IRecovererCallback* callback)
{
    showNotice(tr("There is not enough space on the disk"), callback);
}

void CRecoverUIManager::_onRecoveryUserAbort(IRecovererCallback* callback)
{
    showNotice(tr("Recovery process was intrupted by user"), callback);
}

void CRecoverUIManager::showNotice(const QString& text, IRecovererCallback* callback)
{
    restoreOwnerWindow();
    file_system::SItemInfo info{};
    const qint64 size = callback->currentItem().info(&info) ? qint64(info.size) : -1;
    CRecoverUserNotifyDlg dialog(callback->providers(), callback->sourceDrive(), callback->targetNaming().fullPath(),
                                 size, text, m_owner);
    if (dialog.exec() != QDialog::Accepted) {
        callback->setNotifyAnswer(AnswerSkip);
        return;
    }
    const int answer = dialog.answer();
    if (answer == int(AnswerAbort)) {
        callback->setNotifyAnswer(AnswerAbort);
    } else if (answer == int(AnswerContinue)) {
        callback->setNotifyAnswer(AnswerContinue);
        // The folder chosen in the notice is the list's current one now.
        callback->reloadTarget();
    } else {
        callback->setNotifyAnswer(AnswerSkip);
    }
}

void CRecoverUIManager::_onRecoveryRemoveHiddenAttr(IRecovererCallback* callback)
{
    restoreOwnerWindow();
    CRemoveHiddenDlg dialog(callback->targetNaming().fullPath(), m_owner);
    callback->setHiddenAnswer(dialog.exec() == QDialog::Accepted ? uint32_t(dialog.answer()) : AnswerSkip);
}

void CRecoverUIManager::_onRecoveryPromtBadSectorsRecovery(IRecovererCallback* callback)
{
    restoreOwnerWindow();
    const file_system::ViewPtr view = callback->view();
    CFilesWithBadSectorsDialog dialog(view, &callback->badSectorList(), false, m_owner);
    uint32_t answer = kBadSectorsNothing;
    if (dialog.exec() == QDialog::Accepted) answer = uint32_t(dialog.answer());
    if (answer == kBadSectorsRecoverAgain) {
        CRecoverOptions options;
        const bool realFolderChoice = view && view->isGroupingView();
        options.mode = CRecoverOptions::RecoverBadSectorFiles;
        if (runRecoverOptionsDialog(callback->sourceDrive(), realFolderChoice, options, m_owner)) {
            options.sourceDrive = callback->sourceDrive();
            options.driveObject = callback->driveObject();
            options.view = view;
            callback->setOptions(options);
        } else {
            answer = kBadSectorsNothing;
        }
    }
    callback->setBadSectorsAnswer(answer);
}

}  // namespace recovery
