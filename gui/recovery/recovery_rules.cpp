/*
 * Maps an item's record or a prompt's answer to the task's next step. The functions keep no state:
 * CFileRecoverer asks the question, passes in its answer register and acts on the result. Where a
 * step is returned, an answer with no meaning for that question becomes StepFailed.
 */
#include "gui/recovery/recovery_rules.h"

#include "gui/recovery/recoverer_callback.h"

namespace recovery {

using namespace file_system;

bool isOwnDataItem(const CItemData& record)
{
    const uint32_t state = record.state;
    // Both bits of 0xC must be set, so a state holding just 0x4 passes this test.
    if ((state & kStateViewRootKind) == kStateViewRootKind) return false;
    if ((state & kStateFsRoot) == kStateFsRoot) return false;
    if ((state & kStatePlaceholder) != 0) return false;
    if ((record.info.attributes & kAttrMetafile) != 0) return false;
    return record.info.id != kMetafilesId && record.info.id != kExtraFoundId;
}

// The tests are independent: a marked metafile is still refused when metafiles were not asked for.
bool isRefusedBySelection(const CRecoverOptions& options, const CItemData& record)
{
    if (options.mode == CRecoverOptions::RecoverMarked && record.markState() == 0) return true;
    if (!options.recoverMetafiles && ((record.info.attributes & kAttrMetafile) != 0 || record.info.id == kMetafilesId))
        return true;
    if (!options.recoverExtraFound &&
        ((record.info.attributes & kAttrExtraFound) != 0 || record.info.id == kExtraFoundId))
        return true;
    return false;
}

// interruptionCheck clears the cancel request for every result except StepAbort.
uint32_t interruptionResult(uint32_t notifyAnswer)
{
    switch (notifyAnswer) {
    case AnswerSkip:
        return StepSkipped;
    case AnswerAbort:
        return StepAbort;
    case AnswerContinue:
        return StepAgain;
    default:
        return StepFailed;
    }
}

// StepDone means only that a name is ready; targetNameStep then takes it from m_answerName.
uint32_t brokenNamePromptResult(uint32_t brokenNameAnswer)
{
    switch (brokenNameAnswer) {
    case AnswerRename:
    case AnswerRenameAll:
        return StepDone;
    case AnswerSkip:
    case AnswerSkipAll:
        return StepSkipped;
    case AnswerAbort:
        return StepAbort;
    default:
        return StepFailed;
    }
}

bool hiddenAnswerRemoves(uint32_t hiddenAnswer)
{
    return hiddenAnswer == AnswerOverwrite || hiddenAnswer == AnswerOverwriteAll;
}

// overwriteAll comes together with overwriteFile, because the caller keeps the current file's
// flags apart from the options used for later files.
SExistsDecision existsPromptDecision(uint32_t existsAnswer)
{
    SExistsDecision decision;
    switch (existsAnswer) {
    case AnswerOverwrite:
        decision.result = StepAgain;
        decision.overwriteFile = true;
        break;
    case AnswerOverwriteAll:
        decision.result = StepAgain;
        decision.overwriteFile = true;
        decision.overwriteAll = true;
        break;
    case AnswerRename:
    case AnswerRenameAll:
        decision.result = StepAgain;
        decision.useAnswerName = true;
        break;
    case AnswerSkip:
    case AnswerSkipAll:
        decision.result = StepSkipped;
        break;
    case AnswerAbort:
        decision.result = StepAbort;
        break;
    default:
        break;
    }
    return decision;
}

uint32_t fullDiskResult(uint32_t notifyAnswer, bool targetChanged, bool afterRun)
{
    // Skip, abort and any other answer mean what they mean for a cancel.
    if (notifyAnswer != AnswerContinue) return interruptionResult(notifyAnswer);
    if (targetChanged) return StepAgain;
    // With the folder unchanged, Continue before the run goes ahead despite the space check, while
    // after the run the file counts as failed.
    return afterRun ? StepFailed : StepDone;
}

}  // namespace recovery
