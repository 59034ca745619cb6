// A small set of file types entered into the engine's real registry for the
// tests of the known-file-types store and the parameter store:
//   kOnA, kOnB   enabled in the raw-scan recogniser when the defaults are taken
//   kOff         registered, recognisable, but not enabled then
//   kNoScan      flagged NO_SCAN: never enabled, in no set
#pragma once

#include <gtest/gtest.h>

#include <QSet>

#include <initializer_list>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/known_file_types_store.h"

namespace fake_types {

constexpr unsigned kOnA = 0x7101;
constexpr unsigned kOnB = 0x7102;
constexpr unsigned kOff = 0x7103;
constexpr unsigned kNoScan = 0x7104;

inline CRFileTypesRecognizer* rawScan() { return GetFileTypesRecognizer(1); }

inline void registerType(unsigned id, const char* signature, uint32_t flags)
{
    ASSERT_TRUE(BeginFileType(id, 3, flags));
    ASSERT_TRUE(AddFileTypeSignature(id, 0, 4, reinterpret_cast<const uint8_t*>(signature), kHeadTopSet));
    ASSERT_TRUE(CommitFileType(id));
}

// Exactly these ids enabled in the raw-scan recogniser.
inline void enableOnly(std::initializer_list<unsigned> ids)
{
    rawScan()->Clear();
    for (unsigned id : ids) rawScan()->AddType(id);
}

inline QSet<unsigned int> enabledTypes()
{
    QSet<unsigned int> ids;
    uint32_t id = 0;
    uint64_t cursor = 0;
    while (rawScan()->NextType(&id, &cursor)) ids.insert(id);
    return ids;
}

// What a fixture of test types found when it cleared the registry, given
// back when it goes: the tests after it in the process scan with the types
// the engine registered and enabled.
struct Found {
    bool builtins = false;
    QSet<unsigned int> enabled;
};
inline Found& found()
{
    static Found kept;
    return kept;
}

inline void keepEngineTypes()
{
    found().builtins = FindFileTypeDescriptor(kBuiltinFileTypeRows[0].id) != nullptr;
    found().enabled = enabledTypes();
}

inline void giveBackEngineTypes()
{
    ResetFileTypeRegistryForTest();
    if (found().builtins) {
        RegisterBuiltinFileTypes();
        RegisterFileTypeGroups();
    }
    rawScan()->Clear();
    for (unsigned id : found().enabled) rawScan()->AddType(id);
}

// The four types registered, kOnA and kOnB enabled, the store's defaults
// taken from that state.
inline void install()
{
    keepEngineTypes();
    ResetFileTypeRegistryForTest();
    registerType(kOnA, "QmA1", 0);
    registerType(kOnB, "QmB2", 0);
    registerType(kOff, "QmC3", 0);
    registerType(kNoScan, "QmD4", 0x10);
    enableOnly({kOnA, kOnB});
    CKnownFileTypesStore::instance().resetForTest();
    CKnownFileTypesStore::instance().initDefaults();
}

// The registry and the raw-scan recogniser as install() found them.
inline void uninstall()
{
    CKnownFileTypesStore::instance().resetForTest();
    giveBackEngineTypes();
}

}  // namespace fake_types
