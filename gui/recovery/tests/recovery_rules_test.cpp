/*
 * Checks the rule functions that decide which items a recovery run takes and how it goes on after
 * the user answers a prompt. Each test walks a table of inputs and expected results, so the rules
 * are exercised as plain functions with no dialog or disk involved. One table covers item
 * selection, one covers four readings of the same prompt answer, and one covers a full disk. The
 * tests share no state, so a row can be added or moved without affecting another.
 */
#include "gui/recovery/recovery_rules.h"

#include <gtest/gtest.h>

#include "gui/recovery/recoverer_callback.h"

namespace {

using namespace file_system;
using namespace recovery;

// Sets just the three fields that the table varies and leaves the rest of CItemData as its default
// construction makes it. A rule that starts reading another field needs that field set here too.
CItemData record(int64_t id, uint32_t attributes, uint32_t state)
{
    CItemData data;
    data.info.id = id;
    data.info.attributes = attributes;
    data.state = state;
    return data;
}

// One item judged three ways: whether it is own data, and whether each of two option sets refuses
// it. The answers are independent. The extra-found folder, for example, is not own data, yet
// neither run refuses it.
struct ItemCase {
    const char* what;
    int64_t id;
    uint32_t attributes;
    uint32_t state;
    bool ownData;
    bool refusedMarkedRun;   // mode 1, default options
    bool refusedEverything;  // mode 3, metafiles and extra-found asked for
};

TEST(RecoveryRules, OwnDataAndSelection)
{
    // The rows come in contrasting pairs. A partly marked folder passes the marked run just as a
    // marked file does. kStateMadeByView alone leaves a folder as own data, while
    // kStateViewRootKind does not, and kStateTopLevel alone does not act like kStateFsRoot.
    const ItemCase cases[] = {
        {"marked file", 10, kAttrExisting, kStateMarked, true, false, false},
        {"partly marked folder", 11, kAttrFolder, kStatePartlyMarked, true, false, false},
        {"unmarked file", 12, kAttrExisting, 0, true, true, false},
        {"marked metafile", 13, kAttrMetafile, kStateMarked, false, true, false},
        {"metafiles folder", kMetafilesId, kAttrFolder, kStateMarked, false, true, false},
        {"extra-found file", 14, kAttrExtraFound, kStateMarked, true, false, false},
        {"extra-found folder", kExtraFoundId, kAttrFolder, kStateMarked, false, false, false},
        {"folder made by the view", 15, kAttrFolder, kStateViewRootKind | kStateMarked, false, false, false},
        {"half of the view bits", 16, kAttrFolder, kStateMadeByView | kStateMarked, true, false, false},
        {"placeholder", 17, 0, kStatePlaceholder | kStateMarked, false, false, false},
        {"file-system root", 18, kAttrFolder, kStateFsRoot | kStateMarked, false, false, false},
        {"top level only", 19, kAttrFolder, kStateTopLevel | kStateMarked, true, false, false},
    };
    CRecoverOptions marked;
    CRecoverOptions everything;
    // Item 12 shows the difference between the modes: without a mark it is refused under the
    // default options but accepted in mode 3. The metafile rows flip the same way, because
    // recoverMetafiles is switched on here as well.
    everything.mode = 3;
    everything.recoverMetafiles = true;
    CRecoverOptions noExtra;
    noExtra.recoverExtraFound = false;
    for (const ItemCase& c : cases) {
        const CItemData data = record(c.id, c.attributes, c.state);
        EXPECT_EQ(isOwnDataItem(data), c.ownData) << c.what;
        EXPECT_EQ(isRefusedBySelection(marked, data), c.refusedMarkedRun) << c.what;
        EXPECT_EQ(isRefusedBySelection(everything, data), c.refusedEverything) << c.what;
    }
    // Both items are marked and pass with default options in the table above, so the refusal here
    // can come only from recoverExtraFound being false. The option covers the folder itself as
    // well as the files found.
    EXPECT_TRUE(isRefusedBySelection(noExtra, record(14, kAttrExtraFound, kStateMarked)));
    EXPECT_TRUE(isRefusedBySelection(noExtra, record(kExtraFoundId, kAttrFolder, kStateMarked)));
    // The second run over files with bad sectors ignores the marks.
    CRecoverOptions second;
    second.mode = CRecoverOptions::RecoverBadSectorFiles;
    EXPECT_FALSE(isRefusedBySelection(second, record(12, kAttrExisting, 0)));
}

TEST(RecoveryRules, PromptAnswers)
{
    // Expected readings of one answer by four functions. The last four fields belong together:
    // they are the parts of the SExistsDecision returned for a file that already exists.
    struct Row {
        uint32_t answer;
        uint32_t interruption, brokenName;
        bool hiddenRemoves;
        uint32_t exists;
        bool overwriteFile, overwriteAll, answerName;
    };
    // The same answer can mean different things to different prompts. AnswerContinue retries after
    // an interruption but fails the other two prompts, and AnswerSkipAll skips in those two but
    // counts as failed for an interruption. The value 99 stands for no listed answer and must end
    // in StepFailed with every flag false.
    const Row rows[] = {
        {AnswerAsk, StepFailed, StepFailed, false, StepFailed, false, false, false},
        {AnswerOverwrite, StepFailed, StepFailed, true, StepAgain, true, false, false},
        {AnswerOverwriteAll, StepFailed, StepFailed, true, StepAgain, true, true, false},
        {AnswerRename, StepFailed, StepDone, false, StepAgain, false, false, true},
        {AnswerRenameAll, StepFailed, StepDone, false, StepAgain, false, false, true},
        {AnswerSkip, StepSkipped, StepSkipped, false, StepSkipped, false, false, false},
        {AnswerSkipAll, StepFailed, StepSkipped, false, StepSkipped, false, false, false},
        {AnswerAbort, StepAbort, StepAbort, false, StepAbort, false, false, false},
        {AnswerContinue, StepAgain, StepFailed, false, StepFailed, false, false, false},
        {99, StepFailed, StepFailed, false, StepFailed, false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(interruptionResult(r.answer), r.interruption) << r.answer;
        EXPECT_EQ(brokenNamePromptResult(r.answer), r.brokenName) << r.answer;
        EXPECT_EQ(hiddenAnswerRemoves(r.answer), r.hiddenRemoves) << r.answer;
        const SExistsDecision decision = existsPromptDecision(r.answer);
        EXPECT_EQ(decision.result, r.exists) << r.answer;
        EXPECT_EQ(decision.overwriteFile, r.overwriteFile) << r.answer;
        EXPECT_EQ(decision.overwriteAll, r.overwriteAll) << r.answer;
        EXPECT_EQ(decision.useAnswerName, r.answerName) << r.answer;
    }
}

TEST(RecoveryRules, FullDisk)
{
    struct Row {
        uint32_t answer;
        bool changed, afterRun;
        uint32_t result;
    };
    // The two flags matter for AnswerContinue: a changed folder gives StepAgain whatever afterRun
    // is, and only with an unchanged folder does afterRun choose between StepDone and StepFailed.
    const Row rows[] = {
        {AnswerSkip, false, false, StepSkipped},
        {AnswerAbort, true, true, StepAbort},
        // Another output folder: the file is written there.
        {AnswerContinue, true, false, StepAgain},
        {AnswerContinue, true, true, StepAgain},
        // The same folder: write anyway before a run, fail after a full run.
        {AnswerContinue, false, false, StepDone},
        {AnswerContinue, false, true, StepFailed},
        {AnswerAsk, false, false, StepFailed},
    };
    for (const Row& r : rows)
        EXPECT_EQ(fullDiskResult(r.answer, r.changed, r.afterRun), r.result)
            << r.answer << " " << r.changed << " " << r.afterRun;
}

}  // namespace
