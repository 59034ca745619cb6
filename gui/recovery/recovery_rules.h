// The recovery task's decisions that depend only on an item's record, the
// options and the answer registers: which items are written, which carry
// data of their own, and what each prompt answer makes of the file in hand.
// Step results: 0 done or go on, 1 failed, 2 skipped, 3 abort the walk,
// 4 write the file again.
#pragma once

#include <cstdint>

#include "gui/fsview/item_data.h"
#include "gui/recovery/recover_options.h"

namespace recovery {

enum EStepResult : uint32_t { StepDone = 0, StepFailed = 1, StepSkipped = 2, StepAbort = 3, StepAgain = 4 };

// An item that carries data of its own: not a folder the view made (state
// 0xC), a placeholder (0x40), a file-system root (0x30), a metafile, nor the
// metafiles or extra-found folder.
bool isOwnDataItem(const file_system::CItemData& record);

// True when the options refuse the item: in the marked run an unmarked
// item, metafiles and their folder unless asked for, extra-found items and
// their folder unless asked for.
bool isRefusedBySelection(const CRecoverOptions& options, const file_system::CItemData& record);

// The interruption question's answer (the notice register).
uint32_t interruptionResult(uint32_t notifyAnswer);

// The broken-name question's answer once the prompt has returned.
uint32_t brokenNamePromptResult(uint32_t brokenNameAnswer);

// Whether the hidden-attribute answer removes the attributes.
bool hiddenAnswerRemoves(uint32_t hiddenAnswer);

// The existing-file answer once the prompt has returned.
struct SExistsDecision {
    uint32_t result = StepFailed;
    bool overwriteFile = false;  // this file is written again with overwrite
    bool overwriteAll = false;   // and every later one too
    bool useAnswerName = false;  // the file is written again under the typed name
};
SExistsDecision existsPromptDecision(uint32_t existsAnswer);

// The full-disk notice's answer. targetChanged: the user chose another
// output folder in the notice; afterRun: the engine run already ended with
// the disk full (rather than the free-space check before it).
uint32_t fullDiskResult(uint32_t notifyAnswer, bool targetChanged, bool afterRun);

}  // namespace recovery
