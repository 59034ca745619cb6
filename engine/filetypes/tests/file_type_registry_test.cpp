#include "engine/filetypes/file_type_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/filetypes_library.h"
#include "engine/objects/handler_registry.h"
#include "type_test_support.h"

namespace {

const Bytes kGzip = {0x1F, 0x8B, 0x08};
const Bytes kZip = {0x50, 0x4B, 0x03, 0x04};

class RegistryTest : public FreshRegistry {};

TEST_F(RegistryTest, FirstRegistrationWins)
{
    ASSERT_TRUE(BeginFileType(0x41, 3, 0));
    SetFileTypeText(0x41, 0, u"first");
    EXPECT_FALSE(BeginFileType(0x41, 5, NO_SCAN));
    CRFileType* type = FindFileType(0x41);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetGroup(), 3u);
    EXPECT_EQ(type->GetFlags(), 0u);
    char16_t name[32];
    type->GetName(name, 32);
    EXPECT_EQ(std::u16string(name), u"first");
}

TEST_F(RegistryTest, IndexesOutliveAReset)
{
    AddSimpleType(0x10, kZip);
    AddSimpleType(0x20, kGzip);
    ResetFileTypes();
    EXPECT_EQ(FindFileType(0x10), nullptr);
    EXPECT_EQ(FindFileTypeEntry(0x10), nullptr);
    EXPECT_EQ(GetFileTypeIdByIndex(0), 0x10u);
    EXPECT_EQ(GetFileTypeIdByIndex(1), 0x20u);
    EXPECT_EQ(GetFileTypeIdByIndex(2), 0u);
    ASSERT_TRUE(BeginFileType(0x30, 1, 0));
    ASSERT_TRUE(BeginFileType(0x20, 1, 0));
    EXPECT_EQ(FindFileTypeEntry(0x20)->index, 1u);
    EXPECT_EQ(FindFileTypeEntry(0x30)->index, 2u);
    EXPECT_EQ(FindFileTypeEntry(0x20)->headWeight, 0x10C8) << "the first head weight is kept";
}

TEST_F(RegistryTest, NextFileTypeWalksBucketsNewestFirst)
{
    uint32_t id = 0;
    uint64_t cursor = 123;
    EXPECT_FALSE(NextFileType(&id, &cursor));
    ASSERT_TRUE(BeginFileType(1, 1, 0));
    ASSERT_TRUE(BeginFileType(3, 1, 0));
    ASSERT_TRUE(BeginFileType(150, 1, 0));  // bucket 1, in front of id 1
    std::vector<uint32_t> seen;
    for (id = 0; NextFileType(&id, &cursor);) seen.push_back(id);
    EXPECT_EQ(seen, (std::vector<uint32_t>{150, 1, 3}));
    EXPECT_EQ(cursor, 0u);
    EXPECT_FALSE(NextFileType(&id, &cursor));
}

TEST_F(RegistryTest, CommitOfAnUnknownIdFails)
{
    // Without any listener too: an id that was never begun is not committed.
    EXPECT_FALSE(CommitFileType(0x99));
    EXPECT_EQ(FindFileTypeEntry(0x99), nullptr);
    ASSERT_TRUE(BeginFileType(0x99, 1, 0));
    ASSERT_TRUE(AddFileTypeSignature(0x99, 0, 4, kZip.data(), kHeadTopSet));
    EXPECT_TRUE(CommitFileType(0x99));
    EXPECT_EQ(FindFileTypeEntry(0x99)->headWeight, 0x1893);
    ASSERT_TRUE(AddFileTypeSignature(0x99, 4, 3, kGzip.data(), kHeadTopSet));
    EXPECT_TRUE(CommitFileType(0x99));
    EXPECT_EQ(FindFileTypeEntry(0x99)->headWeight, 0x1893) << "later commits keep the first weight";
    ResetFileTypes();
    EXPECT_FALSE(CommitFileType(0x99));
}

bool AcceptAll(CBufRef, FileTypeMatch*, bool) noexcept { return true; }
CRFTParser* NoParser(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept { return nullptr; }

// Two private recognisers listen while a test registers types.
class ListeningRegistryTest : public FreshRegistry {
protected:
    void SetUp() override
    {
        FreshRegistry::SetUp();
        AddFileTypeListener(&general);
        AddFileTypeListener(&raw);
    }
    void TearDown() override
    {
        RemoveFileTypeListener(&raw);
        RemoveFileTypeListener(&general);
        FreshRegistry::TearDown();
    }
    static bool Holds(const CRFileTypesRecognizer& r, uint32_t id)
    {
        uint64_t cursor = 0;
        for (uint32_t seen = 0; r.NextType(&seen, &cursor);)
            if (seen == id) return true;
        return false;
    }
    CRFileTypesRecognizerImp general{0};
    CRFileTypesRecognizerImp raw{1};
};

TEST_F(ListeningRegistryTest, CommitDecidesWhichRecognisersLearnAType)
{
    struct Case {
        const char* what;
        uint32_t id, group, flags;
        const Bytes* signature;
        FileTypeCheckFn check;
        FileTypeParserCreatorFn parser;
        bool general, raw;
    } cases[] = {
        {"weak head", 0x101, 3, 0, &kGzip, nullptr, nullptr, false, false},
        {"weak head, forced", 0x102, 3, FORCE_RECOGNIZE, &kGzip, nullptr, nullptr, true, true},
        {"forced, not scanned", 0x103, 3, FORCE_RECOGNIZE | NO_SCAN, &kGzip, nullptr, nullptr, true, false},
        {"weak metadata", 0x104, 2, 0, &kGzip, nullptr, nullptr, true, false},
        {"strong head", 0x105, 3, 0, &kZip, nullptr, nullptr, true, true},
        {"strong head, not scanned", 0x106, 3, NO_SCAN, &kZip, nullptr, nullptr, true, false},
        {"weak user type", 0x80000107, 3, 0, &kGzip, nullptr, nullptr, true, true},
        {"check only", 0x108, 1, 0, nullptr, &AcceptAll, nullptr, true, true},
        {"weak head with a parser", 0x109, 3, 0, &kGzip, nullptr, &NoParser, true, true},
        {"nothing", 0x10A, 3, 0, nullptr, nullptr, nullptr, false, false},
        {"nothing, forced", 0x10B, 3, FORCE_RECOGNIZE, nullptr, nullptr, nullptr, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(BeginFileType(c.id, c.group, c.flags)) << c.what;
        if (c.signature != nullptr)
            AddFileTypeSignature(c.id, 0, uint32_t(c.signature->size()), c.signature->data(), kHeadTopSet);
        if (c.check != nullptr) SetFileTypeCheck(c.id, c.check);
        if (c.parser != nullptr) SetFileTypeParser(c.id, c.parser);
        EXPECT_TRUE(CommitFileType(c.id)) << c.what;
        EXPECT_EQ(Holds(general, c.id), c.general) << c.what;
        EXPECT_EQ(Holds(raw, c.id), c.raw) << c.what;
    }
    // Offered types without head signatures or a check are refused by the
    // recognisers themselves ("nothing, forced").
    ResetFileTypes();
    EXPECT_EQ(general.TypeCount(), 0u);
    EXPECT_EQ(raw.TypeCount(), 0u);
}

TEST_F(ListeningRegistryTest, BegunButNeverCommittedStaysOutOfTheRecognisers)
{
    ASSERT_TRUE(BeginFileType(0x201, 3, 0));
    ASSERT_TRUE(AddFileTypeSignature(0x201, 0, 4, kZip.data(), kHeadTopSet));
    EXPECT_NE(FindFileType(0x201), nullptr);
    EXPECT_EQ(FindFileTypeEntry(0x201)->headWeight, 0);
    EXPECT_FALSE(Holds(general, 0x201));
    CRFileTypesRecognizerImp late(0);
    CRFileTypesRecognizer* targets[] = {&late};
    OfferRegisteredFileTypes(targets, 1);
    EXPECT_TRUE(Holds(late, 0x201)) << "the first-use replay offers every registered type";
}

class GroupTest : public FreshRegistry {};

std::u16string GroupName(uint32_t group)
{
    char16_t buffer[64] = {u'x'};
    GetFileTypeGroupName(group, buffer, 64);
    return buffer;
}

TEST_F(GroupTest, BuiltinGroupsAndTheirNames)
{
    EXPECT_TRUE(RegisterFileTypeGroups());
    const char16_t* names[] = {u"Other files",
                               u"Metadata",
                               u"Archive",
                               u"Graphics, Picture",
                               u"Internet related files",
                               u"Multimedia",
                               u"Multimedia Audio",
                               u"Multimedia Video",
                               u"Font",
                               u"Document",
                               u"Document Database",
                               u"Document Spreadsheet",
                               u"Executable, Library, DLL",
                               u"Development files"};
    for (uint32_t g = 1; g <= 14; ++g) EXPECT_EQ(GroupName(g), names[g - 1]) << g;
    char16_t buffer[8] = {u'x'};
    EXPECT_FALSE(GetFileTypeGroupName(15, buffer, 8));
    EXPECT_EQ(buffer[0], 0) << "the buffer is emptied";
    EXPECT_FALSE(GetFileTypeGroupName(2, nullptr, 8));

    ClearFileTypeGroups();
    EXPECT_EQ(GroupName(2), u"");
    EXPECT_TRUE(RegisterFileTypeGroups());
    for (uint32_t g = 1; g <= 14; ++g) EXPECT_EQ(GroupName(g), names[g - 1]) << "again: " << g;
}

TEST_F(GroupTest, UserGroupsWithNamesAndTexts)
{
    EXPECT_TRUE(RegisterFileTypeGroup(0x80000001, 0, u"My scans"));
    EXPECT_EQ(GroupName(0x80000001), u"My scans");
    EXPECT_TRUE(RegisterFileTypeGroup(0x80000001, 0xC000, u"Odd"));
    EXPECT_EQ(GroupName(0x80000001), u"Odd File");
    EXPECT_TRUE(RegisterFileTypeGroup(0x80000002, 0, u""));
    char16_t buffer[8];
    EXPECT_FALSE(GetFileTypeGroupName(0x80000002, buffer, 8)) << "registered without a name";
    EXPECT_TRUE(RegisterFileTypeGroup(0x80000002, 0xC000, nullptr));
    EXPECT_EQ(GroupName(0x80000002), u"%1 File");
    GetFileTypeGroupName(0x80000001, buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"Odd");
}

TEST_F(GroupTest, StartupRunsTheGroupRegistration)
{
    ResetStartupRegistrationsForTest();
    EXPECT_TRUE(RegisterFileTypesLibrary());
    EXPECT_TRUE(RegisterFileTypesLibrary());
    EXPECT_EQ(GetStartupRegistrationStepCount(StartupRegistrationList::FileTypeGroups), 1u);
    EXPECT_TRUE(RunFileTypeGroupSteps());
    EXPECT_EQ(GroupName(7), u"Multimedia Audio");
    ResetStartupRegistrationsForTest();
}

}  // namespace
