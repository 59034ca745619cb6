#include "gui/app/known_file_types_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/filetypes/builtin_file_types.h"
#include "gui/app/param_store.h"
#include "gui/settings/tests/fake_file_types.h"
#include "gui/settings/tests/file_types_fixture.h"
#include "gui/tasks/tests/engine_disk_fixture.h"

namespace {

using namespace fake_types;
using IdSet = QSet<unsigned int>;

class KnownFileTypesStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install();
        CParamStore::instance().resetForTest();
    }
    void TearDown() override
    {
        uninstall();
        CParamStore::instance().resetForTest();
    }
    static CKnownFileTypesStore& types() { return CKnownFileTypesStore::instance(); }
};

// The fake types leave the engine's own as they found them, so that a test
// run after these in the process scans with the built-in types the engine
// registered and enabled (one found no picture when they were gone).
TEST(FakeFileTypes, UninstallGivesBackTheEnginesTypes)
{
    engine_disk::StartEngine();
    // The engine's types, as its start registered them (a test before this
    // one may have left others).
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(RegisterFileTypeGroups());
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    const IdSet before = enabledTypes();
    ASSERT_FALSE(before.isEmpty());
    const struct {
        const char* fixture;
        void (*install)();
        void (*uninstall)();
    } fixtures[] = {{"fake_types", &fake_types::install, &fake_types::uninstall},
                    {"types_fixture", &types_fixture::install, &types_fixture::uninstall}};
    for (const auto& f : fixtures) {
        f.install();
        f.uninstall();
        EXPECT_EQ(enabledTypes(), before) << f.fixture;
        EXPECT_NE(FindFileTypeDescriptor(kBuiltinFileTypeRows[0].id), nullptr) << f.fixture;
    }
}

TEST_F(KnownFileTypesStoreTest, DefaultsComeFromTheRecognizer)
{
    EXPECT_EQ(types().defaultOn(), (IdSet{kOnA, kOnB}));
    EXPECT_EQ(types().defaultOff(), (IdSet{kOff}));
    IdSet on{99}, off;
    types().computeSelection(on, off);
    EXPECT_EQ(on, (IdSet{99}));  // added to, never emptied
    EXPECT_TRUE(off.isEmpty());
}

TEST_F(KnownFileTypesStoreTest, LoadingPushesTheUserSelection)
{
    struct Case {
        const char* what;
        IdSet userOn;
        IdSet userOff;
        IdSet enabled;
    };
    const Case cases[] = {
        {"empty parameters: the defaults", {}, {}, {kOnA, kOnB}},
        {"a default-off type switched on", {kOff}, {}, {kOnA, kOnB, kOff}},
        {"a default-on type switched off", {}, {kOnA}, {kOnB}},
        {"in both sets: on", {kOnB}, {kOnB}, {kOnA, kOnB}},
        {"NO_SCAN never enabled", {kNoScan}, {}, {kOnA, kOnB}},
    };
    for (const Case& c : cases) {
        enableOnly({});
        CParamStore::instance().setSet(param_id::kFileTypesChecked, c.userOn);
        CParamStore::instance().setSet(param_id::kFileTypes, c.userOff);
        types().loadFromParams();
        EXPECT_EQ(enabledTypes(), c.enabled) << c.what;
        EXPECT_EQ(types().userOn(), c.userOn) << c.what;
    }
}

TEST_F(KnownFileTypesStoreTest, ATypeRegisteredLaterIsOnByDefault)
{
    registerType(0x7105, "QmE5", 0);
    types().apply(true);
    EXPECT_EQ(enabledTypes(), (IdSet{kOnA, kOnB, 0x7105}));
}

TEST_F(KnownFileTypesStoreTest, ApplyPushesOnlyPendingChangesUnlessForced)
{
    CParamStore::instance().setSet(param_id::kFileTypes, {kOnA});
    types().loadFromParams();
    ASSERT_EQ(enabledTypes(), (IdSet{kOnB}));
    EXPECT_FALSE(types().changed());

    enableOnly({kOff});
    types().apply(false);
    EXPECT_EQ(enabledTypes(), (IdSet{kOff}));  // nothing pending: untouched
    types().markChanged();
    types().apply(false);
    EXPECT_EQ(enabledTypes(), (IdSet{kOnB}));
    EXPECT_FALSE(types().changed());

    // The defaults alone ignore the user's sets.
    types().applyDefaults();
    EXPECT_EQ(enabledTypes(), (IdSet{kOnA, kOnB}));
}

TEST_F(KnownFileTypesStoreTest, CaptureAndSaveTheUsersChanges)
{
    enableOnly({kOnB, kOff});
    types().captureSelection();
    EXPECT_EQ(types().userOn(), (IdSet{kOff}));
    EXPECT_EQ(types().userOff(), (IdSet{kOnA}));
    types().saveToParams();
    EXPECT_EQ(CParamStore::instance().getSet(param_id::kFileTypesChecked), (IdSet{kOff}));
    EXPECT_EQ(CParamStore::instance().getSet(param_id::kFileTypes), (IdSet{kOnA}));
}

// A scan thread pushing the selection while the user-interface thread
// captures it: every capture sees the recogniser whole, never half pushed.
TEST_F(KnownFileTypesStoreTest, ApplyFromAScanThreadWhileCapturing)
{
    CParamStore::instance().setSet(param_id::kFileTypesChecked, IdSet{kOff});
    CParamStore::instance().setSet(param_id::kFileTypes, IdSet{kOnB});
    types().loadFromParams();
    ASSERT_EQ(enabledTypes(), (IdSet{kOnA, kOff}));
    std::atomic<bool> stop{false};
    std::thread scan([&] {
        for (int i = 0; i < 3000 && !stop; ++i) {
            types().markChanged();
            types().apply(i % 2 == 0);
        }
    });
    int mismatches = 0;
    for (int i = 0; i < 3000; ++i) {
        types().captureSelection();
        if (types().userOn() != IdSet{kOff} || types().userOff() != IdSet{kOnB}) ++mismatches;
    }
    stop = true;
    scan.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(enabledTypes(), (IdSet{kOnA, kOff}));
}

// A type that depends on another is, for the store, a type like any other;
// one registered after the defaults were taken counts as on by default.
TEST_F(KnownFileTypesStoreTest, ADependentTypeIsSwitchedOnItsOwn)
{
    constexpr unsigned kDependent = 0x7105;
    ASSERT_TRUE(BeginFileType(kDependent, 3, 0));
    ASSERT_TRUE(AddFileTypeSignature(kDependent, 0, 4, reinterpret_cast<const uint8_t*>("QmE5"), kHeadTopSet));
    SetFileTypeParent(kDependent, kOnA);
    ASSERT_TRUE(CommitFileType(kDependent));
    types().loadFromParams();
    EXPECT_TRUE(enabledTypes().contains(kDependent));
    rawScan()->Clear();
    rawScan()->AddType(kOnA);
    rawScan()->AddType(kOnB);
    types().captureSelection();
    EXPECT_EQ(types().userOff(), IdSet{kDependent});
    EXPECT_TRUE(types().userOn().isEmpty());
    types().apply(true);
    EXPECT_EQ(enabledTypes(), (IdSet{kOnA, kOnB}));
    EXPECT_FALSE(enabledTypes().contains(kNoScan));
}

}  // namespace
