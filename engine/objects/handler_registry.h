// The registration steps run once at engine start-up: the file-system
// handlers, the scan handlers, the file-type groups and the built-in file
// types. The libraries that provide them sit above this one (scan, NTFS,
// FAT, file types), so each adds its registration step here before the
// engine starts; until a library does, its list is empty and the
// registration answers true.
//
// Each registration runs its steps in the order they were added, each step
// once per process (a step keeps its own once-flag, set when it has run
// whatever its answer), and stops at the first step that answers false,
// answering false. Steps are added and run on the program's start-up thread
// before any engine thread exists; nothing here is locked.
#pragma once

#include <cstdint>

using StartupRegistrationStep = bool (*)() noexcept;

// The four lists.
enum class StartupRegistrationList : uint32_t {
    FsHandlers = 0,
    ScanHandlers = 1,
    FileTypeGroups = 2,
    BuiltinFileTypes = 3,
};

// At most this many steps per list.
constexpr uint32_t kMaxStartupRegistrationSteps = 16;

// Adds a step to the end of a list; false for a null step, a step already
// in that list, a full list or an unknown list.
bool AddStartupRegistrationStep(StartupRegistrationList list, StartupRegistrationStep step) noexcept;

// The registrations of the engine start-up. The file-type runners only run
// the steps added to their lists: the file-type library's own functions
// (which the settings call again after a reset) are its steps, added by its
// library registration before the engine starts.
bool RegisterFsHandlers() noexcept;
bool RegisterScanHandlers() noexcept;
bool RunFileTypeGroupSteps() noexcept;
bool RunBuiltinFileTypeSteps() noexcept;

// Number of steps in a list (0 for an unknown list).
uint32_t GetStartupRegistrationStepCount(StartupRegistrationList list) noexcept;

// Test hook: empties every list and forgets which steps ran.
void ResetStartupRegistrationsForTest() noexcept;
// Test hook: takes one step out of a list (the later steps move up), so a
// step a test added is gone before the next test; false when it is not there.
bool RemoveStartupRegistrationStepForTest(StartupRegistrationList list, StartupRegistrationStep step) noexcept;
