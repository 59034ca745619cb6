#include "engine/filetypes/file_type_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filetypes/file_type_registry.h"
#include "type_test_support.h"

namespace {

struct TypeFacts {
    uint32_t id, group;
    std::u16string name;
    std::vector<std::pair<std::u16string, uint16_t>> extensions;
    bool operator==(const TypeFacts&) const = default;
};

TypeFacts FactsOf(uint32_t id)
{
    const CRFileType* type = FindFileType(id);
    TypeFacts facts{id, 0, u"", {}};
    if (type == nullptr) return facts;
    facts.group = type->GetGroup();
    char16_t name[600];
    type->GetName(name, 600);
    facts.name = name;
    for (uint32_t i = 0; i < type->GetExtensionCount(); ++i)
        facts.extensions.emplace_back(type->GetExtension(i), type->GetExtensionWeight(i));
    return facts;
}

std::u16string GroupName(uint32_t group)
{
    char16_t buffer[600];
    GetFileTypeGroupName(group, buffer, 600);
    return buffer;
}

// Payloads as the scan-information writer makes them: one call per record
// until Export answers false, a record for every call that wrote bytes.
std::vector<Bytes> ExportAll(uint32_t capacity, bool userOnly = true)
{
    std::unique_ptr<CRFileTypesExporter> exporter(CreateFileTypesExporter(userOnly));
    std::vector<Bytes> payloads;
    for (int guard = 0; guard < 100000; ++guard) {
        Bytes buffer(capacity);
        CBufRef ref(buffer.data(), capacity);
        const bool more = exporter->Export(&ref);
        buffer.resize(ref.size);
        if (!buffer.empty()) payloads.push_back(buffer);
        if (!more) return payloads;
        EXPECT_FALSE(buffer.empty()) << "a call that asks for more must have written something";
        if (buffer.empty()) break;
    }
    ADD_FAILURE() << "the exporter did not finish";
    return payloads;
}

class FileTypeTableTest : public FreshRegistry {
protected:
    void RegisterUserTypes()
    {
        RegisterFileTypeGroups();
        RegisterFileTypeGroup(0x80000001, 0, u"Camera dumps");
        RegisterFileTypeGroup(0x80000002, 0, u"Lab data");
        AddSimpleType(FileTypeId("ZIP"), {0x50, 0x4B, 0x03, 0x04});  // built in: not exported
        for (uint32_t i = 0; i < 40; ++i) {
            const uint32_t id = 0x80000100 + i;
            ASSERT_TRUE(BeginFileType(id, i % 3 == 0 ? 4 : 0x80000001 + i % 2, 0));
            SetFileTypeText(id, 0, (u"User type " + std::u16string(1, char16_t(u'A' + i))).c_str());
            AddFileTypeExtension(id, u"raw", 1);
            AddFileTypeExtension(id, (u"x" + std::u16string(i + 1, u'q')).c_str(), uint16_t(i + 2));
            ASSERT_TRUE(CommitFileType(id));
        }
    }
    std::vector<TypeFacts> UserFacts()
    {
        std::vector<TypeFacts> facts;
        for (uint32_t i = 0; i < 40; ++i) facts.push_back(FactsOf(0x80000100 + i));
        return facts;
    }
};

TEST_F(FileTypeTableTest, BuiltinTypesAloneWriteNothing)
{
    AddSimpleType(FileTypeId("ZIP"), {0x50, 0x4B, 0x03, 0x04});
    EXPECT_TRUE(ExportAll(65520).empty());
    Bytes buffer(16);
    CBufRef none(static_cast<void*>(nullptr), 16);
    std::unique_ptr<CRFileTypesExporter> exporter(CreateFileTypesExporter(true));
    EXPECT_FALSE(exporter->Export(&none));
    EXPECT_EQ(none.size, 0u);
}

TEST_F(FileTypeTableTest, RoundTripAtEveryPayloadSize)
{
    RegisterUserTypes();
    const std::vector<TypeFacts> expected = UserFacts();
    const std::u16string cameraName = GroupName(0x80000001);
    // 65,520 bytes as the writer uses, then smaller payloads down to the
    // size of the largest single entry.
    for (uint32_t capacity : {65520u, 4096u, 1000u, 200u, 140u}) {
        ResetFileTypeRegistryForTest();
        RegisterUserTypes();
        const std::vector<Bytes> payloads = ExportAll(capacity);
        ASSERT_FALSE(payloads.empty());
        ResetFileTypeRegistryForTest();
        RegisterFileTypeGroups();
        for (const Bytes& payload : payloads) {
            EXPECT_LE(payload.size(), capacity);
            EXPECT_TRUE(ImportFileTypeTable(payload.data(), uint32_t(payload.size())));
        }
        EXPECT_EQ(UserFacts(), expected) << "capacity " << capacity;
        EXPECT_EQ(GroupName(0x80000001), cameraName);
        EXPECT_EQ(GroupName(0x80000002), u"Lab data");
        EXPECT_EQ(FindFileType(FileTypeId("ZIP")), nullptr);
        EXPECT_EQ(FindFileType(0x80000100)->GetFlags(), NO_SCAN) << "imported types are never scanned for";
    }
}

TEST_F(FileTypeTableTest, OneGroupEntryBeforeTheFirstTypeOfTheGroup)
{
    RegisterFileTypeGroup(0x80000005, 0, u"Mine");
    for (uint32_t id : {0x80000001u, 0x80000002u}) {
        ASSERT_TRUE(BeginFileType(id, 0x80000005, 0));
        SetFileTypeText(id, 0, u"T");
    }
    const std::vector<Bytes> payloads = ExportAll(65520);
    ASSERT_EQ(payloads.size(), 1u);
    const Bytes& p = payloads[0];
    // Group entry (16 + 8 bytes), then two type entries of 18 bytes.
    ASSERT_EQ(p.size(), 24u + 18u + 18u);
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, 0);
    EXPECT_EQ(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24, 0x80000005u);
    EXPECT_NE(p[24] | p[25] << 8, 0);
    EXPECT_NE(p[42] | p[43] << 8, 0);
}

// A type whose extension data alone exceeds a payload: its entry is cut to
// fit instead of answering "more" with nothing written for ever.
TEST_F(FileTypeTableTest, AnEntryLargerThanAPayloadIsCutToFit)
{
    const uint32_t id = 0x80000042;
    ASSERT_TRUE(BeginFileType(id, 1, 0));
    SetFileTypeText(id, 0, u"Huge");
    for (int i = 0; i < 3000; ++i) {
        std::u16string ext = u"e" + std::u16string(9, char16_t(u'a' + i % 26)) + char16_t(u'0' + i % 10);
        ext += char16_t(u'A' + (i / 10) % 26);
        ext += char16_t(u'A' + (i / 260) % 26);
        AddFileTypeExtension(id, ext.c_str(), 1);
    }
    const std::vector<Bytes> payloads = ExportAll(65520);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_LE(payloads[0].size(), 65520u);
    EXPECT_GT(payloads[0].size(), 60000u);
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(ImportFileTypeTable(payloads[0].data(), uint32_t(payloads[0].size())));
    const CRFileType* type = FindFileType(id);
    ASSERT_NE(type, nullptr);
    EXPECT_GT(type->GetExtensionCount(), 2000u);
    EXPECT_LT(type->GetExtensionCount(), 3000u);
}

Bytes Entry(uint32_t id, uint32_t group, const std::u16string& name, const std::vector<uint16_t>& ext,
            uint32_t further = 0, uint32_t furtherPresent = 0)
{
    Bytes b(16);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, id);
    put32(4, group);
    b[8] = uint8_t(name.size());
    b[9] = uint8_t(name.size() >> 8);
    b[10] = uint8_t(ext.size());
    b[11] = uint8_t(ext.size() >> 8);
    put32(12, further);
    for (char16_t c : name) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    for (uint16_t u : ext) b.insert(b.end(), {uint8_t(u), uint8_t(u >> 8)});
    b.insert(b.end(), furtherPresent, 0xEE);
    return b;
}

TEST_F(FileTypeTableTest, CorruptAndOddPayloads)
{
    ASSERT_TRUE(BeginFileType(0x80000009, 7, 0));
    SetFileTypeText(0x80000009, 0, u"Mine already");
    struct Case {
        const char* what;
        Bytes payload;
        bool ok;
    } cases[] = {
        {"empty", {}, false},
        {"short header", Bytes(15, 0), false},
        {"unterminated last extension", Entry(0x80000001, 1, u"A", {1, 'a', 'b', 0, 2, 'c', 'd'}), true},
        {"already registered", Entry(0x80000009, 3, u"Other", {1, 'z', 0}), true},
        {"no name", Entry(0x80000002, 1, u"", {1, 'q', 0}), true},
        {"further data skipped", Entry(0x80000003, 1, u"C", {2, 'c', 0}, 3, 3), true},
        {"further data past the end", Entry(0x80000004, 1, u"D", {}, 40, 0), false},
        {"group", Entry(0, 0x80000010, u"Grp", {}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportFileTypeTable(c.payload.data(), uint32_t(c.payload.size())), c.ok) << c.what;
    EXPECT_EQ(FactsOf(0x80000001).extensions, (std::vector<std::pair<std::u16string, uint16_t>>{{u"ab", 1}}));
    EXPECT_EQ(FactsOf(0x80000009).name, u"Mine already");
    EXPECT_EQ(FactsOf(0x80000009).group, 7u);
    EXPECT_EQ(FindFileType(0x80000002), nullptr);
    EXPECT_EQ(FactsOf(0x80000003).name, u"C");
    EXPECT_EQ(GroupName(0x80000010), u"Grp");
    // Entries before a bad one stay entered.
    Bytes two = Entry(0x80000020, 1, u"Kept", {});
    const Bytes bad = Entry(0x80000021, 1, u"Lost", {}, 40, 0);
    two.insert(two.end(), bad.begin(), bad.end());
    EXPECT_FALSE(ImportFileTypeTable(two.data(), uint32_t(two.size())));
    EXPECT_NE(FindFileType(0x80000020), nullptr);
    EXPECT_EQ(FindFileType(0x80000021), nullptr);
    EXPECT_FALSE(ImportFileTypeTable(nullptr, 10));
}

}  // namespace
