/*
 * Checks a settings storage kept in the Windows registry, for the most part through a store opened
 * over one user key. Values are set through the store and then read straight from the scratch
 * registry, so the tests see the type and bytes really stored and not what the store remembers.
 * Some tests change or block the registry behind the store to show when it writes again and when
 * it answers from its own table. The location and empty-name tests build the storage object
 * directly, since they ask about results that the store does not pass on.
 */
#include "engine/objects/cfg_storage_reg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/objects/tests/cfg_test_env.h"

namespace {

using cfg_test::Bytes;
using cfg_test::Wide;

// The key as the fixture's helpers take it, below the user root. kLocation names the same key with
// view and root in front; the two must change together, or the checks would look in the wrong
// place.
constexpr const char* kKey = "SOFTWARE\\Test\\Store";
constexpr const char16_t* kLocation = u"32:HKCU\\SOFTWARE\\Test\\Store";
constexpr uint32_t kUserRegistry = kCfgRegistry | kCfgUserLayer;

// The byte order of a stored REG_DWORD: 5 becomes 05 00 00 00.
Bytes Le32(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

class CfgRegistryStorageTest : public cfg_test::ScratchRegistry {
protected:
    std::unique_ptr<CACfgCore> Open(const char16_t* location = kLocation, uint32_t flags = kUserRegistry)
    {
        std::unique_ptr<CACfgCore> store(CACfgCore::Create());
        CfgStorageSpec spec;
        spec.location = location;
        // A failure is recorded here but the store is still returned, so callers do not check for
        // null.
        EXPECT_TRUE(store->AddStorage(flags, spec));
        return store;
    }

    // Reads the registry directly, past the store and its table. A missing value gives the single
    // byte 0xEE, which no value written in these tests consists of, and leaves *type as it was.
    Bytes Stored(const char* name, DWORD* type = nullptr, const char* key = kKey)
    {
        DWORD t = 0;
        Bytes data;
        if (!QueryUser(key, name, &t, &data)) return {0xEE};  // absent
        if (type != nullptr) *type = t;
        return data;
    }
    static const Bytes kAbsent;
};
// Has to equal what Stored returns for a missing value.
const Bytes CfgRegistryStorageTest::kAbsent = {0xEE};

TEST(CfgRegistryLocationTest, ParsesViewRootAndKeyPath)
{
    // The "32:" prefix selects the 32-bit view, while "64:" and no prefix both give 0. Root and
    // separator are removed from the key path. An unknown view or root, or a missing key path,
    // leaves the storage without a root.
    const struct {
        const char16_t* location;
        bool hasRoot;
        REGSAM view;
        const char* keyPath;
    } cases[] = {
        {u"32:HKCU\\SOFTWARE\\X", true, KEY_WOW64_32KEY, "SOFTWARE\\X"},
        {u"64:HKLM\\SOFTWARE\\X", true, 0, "SOFTWARE\\X"},
        {u"HKCU/Y", true, 0, "Y"},  // any one separator character
        {u"HKCU\\", false, 0, nullptr},
        {u"HKCU", false, 0, nullptr},
        {u"HKCR\\SOFTWARE", false, 0, nullptr},
        {u"16:HKCU\\SOFTWARE", false, 0, nullptr},
        {u"", false, 0, nullptr},
    };
    CCfgValueTable table;
    for (const auto& c : cases) {
        CfgStorageSpec spec;
        spec.location = c.location;
        CACfgStorageWin32Reg storage(kUserRegistry, &table, spec);
        EXPECT_EQ(storage.HasRoot(), c.hasRoot);
        if (c.hasRoot) {
            EXPECT_EQ(storage.GetView(), c.view);
            EXPECT_STREQ(storage.GetKeyPath(), c.keyPath);
        } else {
            EXPECT_FALSE(storage.Load("x"));
            // With a root, an empty name answers true, as the next test shows; without one even
            // that fails.
            EXPECT_FALSE(storage.Load(""));
            EXPECT_FALSE(storage.Save());
        }
    }
    // A remote registry that cannot be reached leaves no root either.
    CfgStorageSpec remote;
    remote.location = kLocation;
    remote.machineName = "faraway";
    CACfgStorageWin32Reg storage(kUserRegistry, &table, remote);
    EXPECT_FALSE(storage.HasRoot());
}

TEST_F(CfgRegistryStorageTest, AnEmptyNameLoadsNothingAndAnswersTrue)
{
    CCfgValueTable table;
    CfgStorageSpec spec;
    spec.location = kLocation;
    CACfgStorageWin32Reg storage(kUserRegistry, &table, spec);
    EXPECT_TRUE(storage.Load(""));
    EXPECT_TRUE(storage.Load(nullptr));
    EXPECT_FALSE(storage.Load("absent"));
}

TEST_F(CfgRegistryStorageTest, WritesEachTypeAndReadsItBack)
{
    // Two bytes of a signed -1. The registry has no 16-bit integer type, so it is stored as a
    // DWORD, widened to 0xFFFFFFFF.
    const uint8_t minusOne[2] = {0xFF, 0xFF};
    const uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t wide[] = {'w', 0, 0xE9, 0, 0, 0};
    {
        auto store = Open();
        ASSERT_TRUE(CfgSetInt(store.get(), "dword", 5, kCfgUserMask));
        ASSERT_TRUE(store->SetValue("signed", minusOne, 2, kCfgTypeSigned, kCfgUserMask));
        ASSERT_TRUE(store->SetValue("qword", big, 8, kCfgTypeUnsigned, kCfgUserMask));
        ASSERT_TRUE(store->SetValue("blob", "\x01\x02", 2, kCfgTypeBinary, kCfgUserMask));
        ASSERT_TRUE(CfgSetText(store.get(), "text", "narrow", kCfgUserMask));
        ASSERT_TRUE(store->SetValue("wide", wide, sizeof wide, kCfgTypeWideText, kCfgUserMask));
        // Nine bytes fit neither a DWORD nor a QWORD, so the set fails and no value appears.
        const uint8_t tooLong[9] = {};
        EXPECT_FALSE(store->SetValue("huge", tooLong, 9, kCfgTypeUnsigned, kCfgUserMask));
    }
    DWORD type = 0;
    EXPECT_EQ(Stored("dword", &type), Le32(5));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(Stored("signed", &type), Le32(0xFFFFFFFF));  // sign-extended
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(Stored("qword", &type), Bytes(big, big + 8));
    EXPECT_EQ(type, REG_QWORD);
    EXPECT_EQ(Stored("blob", &type), (Bytes{1, 2}));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(Stored("text", &type), (Bytes{'n', 'a', 'r', 'r', 'o', 'w', 0}));  // terminated as REG_SZ
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Stored("wide", &type), (Bytes{'w', 0xE9, 0}));  // through the ANSI page
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Stored("huge"), kAbsent);

    // A new store has an empty table, so these reads have to come from the registry.
    auto store = Open();
    store->SetNoSave(true);
    EXPECT_EQ(CfgGetInt(store.get(), "dword", 0, kCfgUserMask), 5u);
    // The integer read returns the low four bytes of the QWORD: 01 02 03 04 in little-endian order
    // is 0x04030201.
    EXPECT_EQ(CfgGetInt(store.get(), "qword", 0, kCfgUserMask), 0x04030201u);
    char text[16];
    ASSERT_TRUE(CfgGetText(store.get(), "text", text, sizeof text, kCfgUserMask));
    EXPECT_STREQ(text, "narrow");
    ASSERT_TRUE(CfgGetText(store.get(), "wide", text, sizeof text, kCfgUserMask));
    // The value was set as wide text but is stored as REG_SZ, so it comes back as narrow text,
    // with U+00E9 as the one byte E9.
    EXPECT_STREQ(text, "w\xE9");
}

TEST_F(CfgRegistryStorageTest, ASubKeyPathInTheNameBecomesASubKey)
{
    auto store = Open();
    // Both separators count. The part after the last one is the value name, and the rest,
    // "Options\Window", is added to the storage's key.
    ASSERT_TRUE(CfgSetInt(store.get(), "Options\\Window/Left", 40, kCfgUserMask));
    EXPECT_EQ(Stored("Left", nullptr, "SOFTWARE\\Test\\Store\\Options\\Window"), Le32(40));

    // Names whose value part is empty or whose key path is too long are
    // not written, and say so.
    EXPECT_FALSE(CfgSetInt(store.get(), "Options\\", 1, kCfgUserMask));
    // The full key path would be 19+1+250 = 270 characters. The next name has no key part and is
    // refused for its 256-character value name.
    EXPECT_FALSE(CfgSetInt(store.get(), (std::string(250, 'k') + "\\v").c_str(), 1, kCfgUserMask));
    EXPECT_FALSE(CfgSetInt(store.get(), std::string(256, 'v').c_str(), 1, kCfgUserMask));
    store->SetNoSave(true);
}

TEST_F(CfgRegistryStorageTest, AValueSetBackToItsDefaultIsDeleted)
{
    auto store = Open();
    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgDefaultValue | kCfgUserMask));
    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgUserMask));
    EXPECT_FALSE(UserKeyExists(kKey));  // nothing to keep: no key made for it

    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 5, kCfgUserMask));
    EXPECT_EQ(Stored("tries"), Le32(5));
    // Returning to the default removes the stored 5 instead of writing 2, so a later change of the
    // default takes effect.
    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgUserMask));
    EXPECT_EQ(Stored("tries"), kAbsent);
}

TEST_F(CfgRegistryStorageTest, AnEmptiedValueIsNotDeleted)
{
    auto store = Open();
    ASSERT_TRUE(CfgSetText(store.get(), "name", "x", kCfgUserMask));
    ASSERT_TRUE(CfgSetText(store.get(), "name", "", kCfgUserMask));
    // The set call succeeds, yet the registry keeps the earlier text: an empty value is neither
    // written nor treated as a return to the default.
    EXPECT_EQ(Stored("name"), (Bytes{'x', 0}));
}

TEST_F(CfgRegistryStorageTest, AnUnchangedValueIsNotWrittenAgain)
{
    auto store = Open();
    ASSERT_TRUE(CfgSetInt(store.get(), "v", 9, kCfgUserMask));
    DeleteUser(kKey, "v");  // behind the store's back
    // Compared with the table, 9 is no change, so nothing is written and the deletion goes
    // unnoticed. The 10 below differs and is written.
    ASSERT_TRUE(CfgSetInt(store.get(), "v", 9, kCfgUserMask));
    EXPECT_EQ(Stored("v"), kAbsent);
    ASSERT_TRUE(CfgSetInt(store.get(), "v", 10, kCfgUserMask));
    EXPECT_EQ(Stored("v"), Le32(10));
}

TEST_F(CfgRegistryStorageTest, ValuesOfOtherLayersAreNotWrittenHere)
{
    auto store = Open();
    // The set succeeds in the table, but its layer does not match the user layer of the only
    // storage, so nothing reaches the registry.
    ASSERT_TRUE(CfgSetInt(store.get(), "machine", 1, kCfgRegistry | kCfgMachineLayer));
    EXPECT_EQ(Stored("machine"), kAbsent);
}

TEST_F(CfgRegistryStorageTest, AFailedValueIsReportedAndWrittenByTheNextSave)
{
    auto store = Open();
    BlockUserHive();
    EXPECT_FALSE(CfgSetInt(store.get(), "tries", 5, kCfgUserMask));
    UnblockUserHive();
    EXPECT_EQ(Stored("tries"), kAbsent);
    // The value stayed marked as changed: the flush writes it now.
    ASSERT_TRUE(store->SetValue(nullptr, nullptr, 0, 0, 0));
    EXPECT_EQ(Stored("tries"), Le32(5));
}

TEST_F(CfgRegistryStorageTest, ReadsFollowStorageOrderAndLoadEachNameOnce)
{
    // "v" exists under both keys with different numbers, so the answer shows which storage was
    // asked first; "w" is found under the second key alone.
    SetUser(kKey, "v", REG_DWORD, Le32(1).data(), 4);
    SetUser("SOFTWARE\\Test\\Second", "v", REG_DWORD, Le32(2).data(), 4);
    SetUser("SOFTWARE\\Test\\Second", "w", REG_DWORD, Le32(3).data(), 4);
    std::unique_ptr<CACfgCore> store(CACfgCore::Create());
    CfgStorageSpec spec;
    spec.location = kLocation;
    ASSERT_TRUE(store->AddStorage(kUserRegistry, spec));
    spec.location = u"32:HKCU\\SOFTWARE\\Test\\Second";
    ASSERT_TRUE(store->AddStorage(kUserRegistry, spec));
    store->SetNoSave(true);
    EXPECT_EQ(CfgGetInt(store.get(), "v", 0, kCfgUserMask), 1u);
    EXPECT_EQ(CfgGetInt(store.get(), "w", 0, kCfgUserMask), 3u);
    // Served from the table afterwards.
    DeleteUser(kKey, "v");
    // Still 1: neither the deleted value nor the 2 under the second key is consulted once the name
    // has been loaded.
    EXPECT_EQ(CfgGetInt(store.get(), "v", 0, kCfgUserMask), 1u);
    // A mask without the user layer asks no storage.
    EXPECT_EQ(CfgGetInt(store.get(), "other", 7, kCfgRegistry | kCfgMachineLayer), 7u);
}

}  // namespace
