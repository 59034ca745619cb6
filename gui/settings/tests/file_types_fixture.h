// File types entered into the engine's real registry for the known-file-types
// tree, dialog and settings pages:
//   group 3: kBase (a base type) with its dependents kDep1 and kDep2,
//            kPlain3 (on by default)
//   group 4: kPlain4 (off by default), kNoScan (flagged NO_SCAN, never listed)
// The built-in groups are registered so that groups 3 and 4 have names;
// kBase, kDep1, kPlain3 are on by default, the rest off.
#pragma once

#include <gtest/gtest.h>

#include <QSet>

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/param_store.h"
#include "gui/app/known_file_types_store.h"
#include "gui/settings/tests/fake_file_types.h"

namespace types_fixture {

constexpr unsigned kBase = 0x7201;
constexpr unsigned kDep1 = 0x7202;
constexpr unsigned kDep2 = 0x7203;
constexpr unsigned kPlain3 = 0x7204;
constexpr unsigned kPlain4 = 0x7205;
constexpr unsigned kNoScan = 0x7206;

using fake_types::enableOnly;
using fake_types::rawScan;

inline void add(unsigned id, uint32_t group, const char16_t* name, const char16_t* extension, unsigned parent,
                uint32_t flags = 0)
{
    ASSERT_TRUE(BeginFileType(id, group, flags));
    SetFileTypeText(id, 0, name);
    if (extension != nullptr) AddFileTypeExtension(id, extension, 1);
    const uint8_t signature[4] = {uint8_t('Q'), uint8_t(id >> 8), uint8_t(id), uint8_t('!')};
    ASSERT_TRUE(AddFileTypeSignature(id, 0, 4, signature, kHeadTopSet));
    if (parent != 0) SetFileTypeParent(id, parent);
    ASSERT_TRUE(CommitFileType(id));
}

inline QSet<unsigned int> enabled() { return fake_types::enabledTypes(); }

inline void install()
{
    fake_types::keepEngineTypes();
    ResetFileTypeRegistryForTest();
    CParamStore::instance().resetForTest();
    ASSERT_TRUE(RegisterFileTypeGroups());
    add(kBase, 3, u"Base", u"bas", 0);
    add(kDep1, 3, u"Dependent one", u"dp1", kBase);
    add(kDep2, 3, u"Dependent two", nullptr, kBase);
    add(kPlain3, 3, u"Plain", u"pl3", 0);
    add(kPlain4, 4, u"Other", u"pl4", 0);
    add(kNoScan, 4, u"Never", u"nev", 0, 0x10);
    enableOnly({kBase, kDep1, kPlain3});
    CKnownFileTypesStore::instance().resetForTest();
    CKnownFileTypesStore::instance().initDefaults();
}

inline void uninstall()
{
    CKnownFileTypesStore::instance().resetForTest();
    fake_types::giveBackEngineTypes();
    CParamStore::instance().resetForTest();
}

}  // namespace types_fixture
