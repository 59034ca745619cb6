#include "engine/objects/handler_registry.h"

namespace {

struct StepEntry {
    StartupRegistrationStep step;
    bool ran;
};

struct StepList {
    StepEntry entries[kMaxStartupRegistrationSteps];
    uint32_t count;
};

constexpr uint32_t kListCount = 4;
StepList g_lists[kListCount] = {};

StepList* ListOf(StartupRegistrationList list) noexcept
{
    const uint32_t index = static_cast<uint32_t>(list);
    return index < kListCount ? &g_lists[index] : nullptr;
}

bool RunSteps(StartupRegistrationList which) noexcept
{
    StepList* list = ListOf(which);
    for (uint32_t i = 0; i < list->count; ++i) {
        StepEntry& entry = list->entries[i];
        if (entry.ran) continue;
        entry.ran = true;
        if (!entry.step()) return false;
    }
    return true;
}

}  // namespace

bool AddStartupRegistrationStep(StartupRegistrationList which, StartupRegistrationStep step) noexcept
{
    StepList* list = ListOf(which);
    if (list == nullptr || step == nullptr || list->count >= kMaxStartupRegistrationSteps) return false;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].step == step) return false;
    list->entries[list->count++] = {step, false};
    return true;
}

bool RegisterFsHandlers() noexcept { return RunSteps(StartupRegistrationList::FsHandlers); }
bool RegisterScanHandlers() noexcept { return RunSteps(StartupRegistrationList::ScanHandlers); }
bool RunFileTypeGroupSteps() noexcept { return RunSteps(StartupRegistrationList::FileTypeGroups); }
bool RunBuiltinFileTypeSteps() noexcept { return RunSteps(StartupRegistrationList::BuiltinFileTypes); }

uint32_t GetStartupRegistrationStepCount(StartupRegistrationList which) noexcept
{
    const StepList* list = ListOf(which);
    return list != nullptr ? list->count : 0;
}

void ResetStartupRegistrationsForTest() noexcept
{
    for (StepList& list : g_lists) list = StepList{};
}

bool RemoveStartupRegistrationStepForTest(StartupRegistrationList which, StartupRegistrationStep step) noexcept
{
    StepList* list = ListOf(which);
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].step != step) continue;
        for (uint32_t j = i + 1; j < list->count; ++j) list->entries[j - 1] = list->entries[j];
        list->entries[--list->count] = StepEntry{};
        return true;
    }
    return false;
}
