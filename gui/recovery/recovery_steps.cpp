// The recovery task's per-file rules: the interruption check, the target
// name of an item (with the broken-name question), the hidden-attribute
// step, the existing-file step and the full-disk step. Each asks through a
// prompt signal only when its answer register does not already decide, and
// reads the register again once the signal returns.
#include <QMutexLocker>

#include <string>

#include "engine/io/operation_status.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"

#include "gui/app/log_front_end.h"
#include "gui/recovery/file_recoverer.h"
#include "gui/recovery/recovery_rules.h"
#include "gui/recovery/forensic_log.h"

namespace recovery {

using namespace file_system;

namespace {

constexpr uint32_t kHiddenSystemBits = 0x300;
constexpr uint32_t kLogRecover = 0x8000;
constexpr uint32_t kLogRecoverInformation = 0x8001;
constexpr uint32_t kTextRecoveringFile = 47365;  // "Recovering file %1"

// The engine's failure line for a file whose target exists, which the
// engine leaves to the task: "Recovering file <path> failed. The file exists".
void logExistingTarget(const QString& path)
{
    const std::u16string text = path.toStdU16String();
    CAFmtArg arg;
    arg.SetWStr(text.c_str(), 0, 0, 0);
    LoggedOperation line(nullptr, kLogRecover, GetEngineText(kTextRecoveringFile), arg);
    line.status.code = kStatusFileExists;
    line.End();
}

}  // namespace

void CFileRecoverer::ask(void (CFileRecoverer::*prompt)(IRecovererCallback*))
{
    ++m_questions;
    holdClock();
    emit(this->*prompt)(this);
    releaseClock();
}

uint32_t CFileRecoverer::interruptionCheck()
{
    waitIfPaused();
    if (!isCanceled()) return StepDone;
    ask(&CFileRecoverer::userAbort);
    const uint32_t result = interruptionResult(m_notifyAnswer);
    if (result != StepAbort) clearCanceled();
    return result;
}

uint32_t CFileRecoverer::targetNameStep(const CCommonFile& item, QString* name)
{
    if (!item.hasNulName()) {
        *name = fixTargetName(item.rawName());
        return StepDone;
    }
    if (item.isFolder()) {
        // Held while the question is open, so one folder is asked once.
        QMutexLocker lock(&m_folderNameLock);
        const uint64_t key = static_cast<uint64_t>(item.itemId());
        const auto cached = m_folderNameCache.constFind(key);
        if (cached != m_folderNameCache.constEnd()) {
            *name = cached.value();
            return StepDone;
        }
        const uint32_t result = brokenNameQuestion(item);
        if (result != StepDone) return result;
        *name = fixTargetName(m_answerName);
        m_folderNameCache.insert(key, *name);
        return StepDone;
    }
    const uint32_t result = brokenNameQuestion(item);
    if (result != StepDone) return result;
    *name = fixTargetName(m_answerName);
    return StepDone;
}

uint32_t CFileRecoverer::brokenNameQuestion(const CCommonFile& item)
{
    if (m_brokenNameAnswer == AnswerRenameAll) {
        // Not asked: each undecodable character becomes the replacement.
        m_answerName = replaceUndecodable(plainFoundName(item.rawName(), true), m_options.replacementChar);
        return StepDone;
    }
    if (m_brokenNameAnswer == AnswerSkipAll) return StepSkipped;
    ask(&CFileRecoverer::brokenFileName);
    return brokenNamePromptResult(m_brokenNameAnswer);
}

bool CFileRecoverer::hiddenAttributeStep(const CCommonFile& item, RecoverFileInfo* info)
{
    *info = RecoverFileInfo{};
    const CItemData* record = item.record();
    if (record == nullptr || !isOwnDataItem(*record)) return false;
    // The entry's attribute word and times, with the entry's own validity
    // bits (folder, attributes valid, each time valid).
    info->flags = record->info.attributes & (kRecoverInfoFolder | kRecoverInfoAttributes | kRecoverInfoTimesMask);
    info->attributes = record->info.engineValue;
    info->creationTime = record->info.created;
    info->lastWriteTime = record->info.modified;
    info->lastAccessTime = record->info.accessed;
    if ((info->attributes & kHiddenSystemBits) != 0 && !m_explorerShowsHidden) {
        bool remove = false;
        if (m_hiddenAnswer == AnswerOverwriteAll) {
            remove = true;
        } else if (m_hiddenAnswer != AnswerSkipAll) {
            ask(&CFileRecoverer::removeHiddenAttr);
            remove = hiddenAnswerRemoves(m_hiddenAnswer);
        }
        if (remove) info->attributes &= ~kHiddenSystemBits;
    }
    return true;
}

bool CFileRecoverer::hiddenAttributeAsks(const CCommonFile& item) const
{
    const CItemData* record = item.record();
    return record != nullptr && isOwnDataItem(*record) && (record->info.engineValue & kHiddenSystemBits) != 0 &&
           !m_explorerShowsHidden && m_hiddenAnswer != AnswerOverwriteAll && m_hiddenAnswer != AnswerSkipAll;
}

uint32_t CFileRecoverer::existsStep()
{
    // The engine leaves the existing target to the task: a file written
    // again (under a new name, or over the old file) logs only that write;
    // a file the user skips logs the skip; any other that is not written
    // after all logs the failure.
    const QString path = m_naming.fullPath();
    const uint32_t result = existsAnswer();
    if (result == StepSkipped)
        logMessage(kLogRecoverInformation, tr("Recovering file %1 skipped. The file exists").arg(path));
    else if (result != StepAgain)
        logExistingTarget(path);
    return result;
}

uint32_t CFileRecoverer::existsAnswer()
{
    if (!m_naming.makeUniqueName(static_cast<uint64_t>(m_currentItem.itemId()))) return StepFailed;
    uint32_t result = StepFailed;
    switch (m_existsAnswer) {
    case AnswerOverwriteAll:
        // Written with the overwrite flag and still an existing target.
        return StepFailed;
    case AnswerRenameAll:
        m_naming.setName(m_naming.uniqueName());
        result = StepAgain;
        break;
    case AnswerSkipAll:
        return StepSkipped;
    default: {
        ask(&CFileRecoverer::fileAlreadyExists);
        const SExistsDecision decision = existsPromptDecision(m_existsAnswer);
        if (decision.overwriteFile) m_fileFlags |= CRecoverOptions::FlagOverwrite;
        if (decision.overwriteAll) m_options.recoverFlags |= CRecoverOptions::FlagOverwrite;
        if (decision.useAnswerName) m_naming.setName(fixTargetName(m_answerName));
        result = decision.result;
        break;
    }
    }
    // The file written again logs its start and its end, so that the log
    // shows under which name it was written and agrees with the counts.
    if (result == StepAgain) m_fileFlags |= CRecoverOptions::FlagLogStart;
    return result;
}

uint32_t CFileRecoverer::fullDiskStep(bool afterRun)
{
    const auto noteTarget = [this](QString* folder, QString* id) {
        const ProviderPtr provider = m_options.providers ? m_options.providers->current() : ProviderPtr();
        *folder = m_options.providers ? m_options.providers->currentItem().path : QString();
        *id = provider ? provider->id() : QString();
        return provider.get();
    };
    QString folderBefore, idBefore;
    const vfs::CFileDataProvider* before = noteTarget(&folderBefore, &idBefore);
    ask(&CFileRecoverer::diskIsFull);
    QString folderAfter, idAfter;
    const vfs::CFileDataProvider* after = noteTarget(&folderAfter, &idAfter);
    const bool changed = before != after || folderBefore != folderAfter || idBefore != idAfter;
    return fullDiskResult(m_notifyAnswer, changed, afterRun);
}

void CFileRecoverer::writeForensicRow(const CCommonFile& item, const QString& writtenPath, const QByteArray& digest,
                                      const SideFileDigests& sideFiles, bool fileRow)
{
    CForensicLogManager& log = forensicLog();
    if (!log.isActive()) return;
    if (fileRow) log.writeFileRow(item, digest, writtenPath);
    for (const auto& [path, sideDigest] : sideFiles) log.writeFileRow(item, sideDigest, path);
}

}  // namespace recovery
