// recovery::IRecovererCallback: the recovery task's side towards its
// prompts. The task emits a prompt signal carrying this interface through a
// blocking queued connection; the prompt manager's slot runs on the
// user-interface thread while the task thread waits, reads what it needs and
// writes the answer back through the setters. The task reads the answer
// register once the signal returns.
//
// Setters only store the value. Because the task thread is blocked while
// they run, nothing here takes a lock.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

#include "gui/drives/drive_handle.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/common_file.h"
#include "gui/fsview/item_data.h"
#include "gui/recovery/recover_options.h"
#include "gui/vfs/data_providers_list.h"

namespace recovery {

class CTargetNaming;

// Answer codes of the prompts; the option policies use the same numbers
// with 0 for ask, so an answer "for all" (2, 4, 6) left in its register acts
// as the policy for every later file.
enum EPromptAnswer : uint32_t {
    AnswerAsk = 0,
    AnswerOverwrite = 1,     // or remove the attribute
    AnswerOverwriteAll = 2,  // or remove the attribute for all
    AnswerRename = 3,
    AnswerRenameAll = 4,
    AnswerSkip = 5,     // or leave the attribute
    AnswerSkipAll = 6,  // or leave it for all
    AnswerAbort = 7,
    AnswerContinue = 8,
};

class IRecovererCallback {
public:
    virtual ~IRecovererCallback() = default;

    // The naming record of the item in hand (read only).
    virtual const CTargetNaming& targetNaming() const = 0;
    // The options' run kind (CRecoverOptions::RecoverMarked, ...).
    virtual uint32_t mode() const = 0;
    // The name typed in the last rename answer.
    virtual void setAnswerName(const QString& name) = 0;
    // Takes the current provider of the options' providers again (after the
    // user chose another output folder in the full-disk notice).
    virtual void reloadTarget() = 0;
    virtual void setExistsAnswer(uint32_t answer) = 0;
    virtual void setBrokenNameAnswer(uint32_t answer) = 0;
    virtual void setHiddenAnswer(uint32_t answer) = 0;
    virtual void setNotifyAnswer(uint32_t answer) = 0;
    virtual char16_t replacementChar() const = 0;
    virtual void setReplacementChar(char16_t character) = 0;
    virtual CDriveHandle driveObject() const = 0;
    // A new reference to the options' view.
    virtual file_system::ViewPtr view() const = 0;
    virtual file_system::CCommonFile currentItem() const = 0;
    virtual int32_t sourceDrive() const = 0;
    // A new reference to the options' providers.
    virtual ProvidersListPtr providers() const = 0;
    // Written files whose engine result reported bad sectors (read only).
    virtual const QList<file_system::CItemKey>& badSectorList() const = 0;
    virtual void setBadSectorsAnswer(uint32_t answer) = 0;
    // Replaces the task's whole options copy (the second run over the files
    // with bad sectors).
    virtual void setOptions(const CRecoverOptions& options) = 0;
};

}  // namespace recovery

Q_DECLARE_METATYPE(recovery::IRecovererCallback*)
