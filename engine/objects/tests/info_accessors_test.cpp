#include "engine/objects/info_accessors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"

namespace {

constexpr InfoId kId = MakeInfoId("TEST", 1);
constexpr InfoId kAbsent = MakeInfoId("TEST", 99);

class InfoAccessorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        infos.attach(CreateDynInfos());
        ASSERT_TRUE(infos);
    }
    void Store(const void* bytes, uint32_t size) { ASSERT_TRUE(infos->SetInfo(kId, CBufRef(bytes, size), 0, 0)); }

    if_ptr<IRInfosRW> infos;
};

TEST_F(InfoAccessorsTest, NumbersRoundTrip)
{
    const uint32_t dword = 0xDEADBEEF;
    ASSERT_TRUE(SetInfoDword(infos.get(), kId, &dword));
    EXPECT_EQ(infos->GetInfoSize(kId), 4u);
    uint32_t readDword = 0;
    EXPECT_TRUE(QueryInfoDword(infos.get(), kId, readDword));
    EXPECT_EQ(readDword, dword);

    const uint64_t qword = 0x0102030405060708;
    ASSERT_TRUE(SetInfoQword(infos.get(), kId, &qword, 0, IID_IRIO));
    EXPECT_EQ(infos->GetInfoSize(kId), 8u);
    uint64_t readQword = 0;
    EXPECT_TRUE(QueryInfoQword(infos.get(), kId, readQword));
    EXPECT_EQ(readQword, qword);

    // Write flags pass through: no overwrite of an existing value.
    const uint64_t other = 1;
    EXPECT_FALSE(SetInfoQword(infos.get(), kId, &other, kInfoWriteNoOverwrite));
}

TEST_F(InfoAccessorsTest, FailedQueriesKeepTheOutParameter)
{
    const uint64_t eightBytes = 5;
    Store(&eightBytes, 8);
    struct Case {
        const char* name;
        IRInfos* set;
        InfoId id;
    };
    const Case cases[] = {
        {"null set", nullptr, kId},
        {"absent id", infos.get(), kAbsent},
        {"8-byte value through the 32-bit accessor", infos.get(), kId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t out = 0x5A5A5A5A;
        EXPECT_FALSE(QueryInfoDword(c.set, c.id, out));
        EXPECT_EQ(out, 0x5A5A5A5Au);
    }
    uint64_t out = 7;
    EXPECT_FALSE(QueryInfoQword(nullptr, kId, out));
    EXPECT_FALSE(QueryInfoQword(infos.get(), kAbsent, out));
    EXPECT_EQ(out, 7u);

    const uint32_t dword = 1;
    EXPECT_FALSE(SetInfoDword(nullptr, kId, &dword));
    EXPECT_FALSE(SetInfoQword(nullptr, kId, &eightBytes));
}

TEST_F(InfoAccessorsTest, ShorterValueReadsWithZeros)
{
    const uint16_t two = 0xBEEF;
    Store(&two, 2);
    uint64_t out = ~0ull;
    ASSERT_TRUE(QueryInfoQword(infos.get(), kId, out));
    EXPECT_EQ(out, 0xBEEFu);
}

TEST_F(InfoAccessorsTest, Array16StoresTheEntries)
{
    struct Entry {
        uint64_t a;
        uint64_t b;
    };
    CADynArray<Entry> entries;
    ASSERT_TRUE(SetInfoArray16(infos.get(), kId, entries));
    EXPECT_EQ(infos->GetInfoSize(kId), 0u);

    ASSERT_TRUE(entries.Append({1, 2}));
    ASSERT_TRUE(entries.Append({3, 4}));
    ASSERT_TRUE(SetInfoArray16(infos.get(), kId, entries));
    ASSERT_EQ(infos->GetInfoSize(kId), 32u);
    Entry read[2];
    ASSERT_TRUE(infos->GetInfo(kId, CBufRef(read, sizeof read)));
    EXPECT_EQ(read[1].a, 3u);
    EXPECT_EQ(read[1].b, 4u);
    EXPECT_FALSE(SetInfoArray16(nullptr, kId, entries));
}

TEST_F(InfoAccessorsTest, ReadInfoBytesAppends)
{
    const unsigned char value[3] = {7, 8, 9};
    Store(value, 3);
    CTypedArray<> bytes;
    ASSERT_TRUE(bytes.Append(1));

    EXPECT_FALSE(ReadInfoBytes(bytes, nullptr, kId));
    EXPECT_FALSE(ReadInfoBytes(bytes, infos.get(), kAbsent));
    EXPECT_EQ(bytes.Count(), 1u);

    ASSERT_TRUE(ReadInfoBytes(bytes, infos.get(), kId));
    ASSERT_EQ(bytes.Count(), 4u);
    EXPECT_EQ(std::memcmp(bytes.Data(), "\x01\x07\x08\x09", 4), 0);

    ASSERT_TRUE(infos->SetInfo(kAbsent, CBufRef(), 0, 0));
    EXPECT_TRUE(ReadInfoBytes(bytes, infos.get(), kAbsent));
    EXPECT_EQ(bytes.Count(), 4u);

    CInfoBytes filled(infos.get(), kId);
    ASSERT_EQ(filled.Count(), 3u);
    EXPECT_EQ(filled[2], 9);
}

TEST_F(InfoAccessorsTest, ReadInfoBytesUndoesAFailedRead)
{
    // A dynamic value whose owner refuses reads: the size is known, the read fails.
    struct CRefusingOwner : CRObj {
        MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
        {
            return type == kMsgInfoRead ? kMsgRefused : CRObj::HandleMessage(type, record);
        }
    };
    auto* owner = new (std::nothrow) CRefusingOwner;
    {
        if_ptr<IRObj> self(static_cast<IRObj*>(infos->QueryInterface(IID_IRObj)));
        ASSERT_TRUE(self->SetRedirect(owner, 0, kRedirectLocalThenForward));
    }
    const unsigned char value[10] = {};
    ASSERT_TRUE(infos->SetInfo(kId, CBufRef(value, 10), kInfoValueDynamic, 0));
    CTypedArray<> bytes;
    ASSERT_TRUE(bytes.Append(1));
    EXPECT_FALSE(ReadInfoBytes(bytes, infos.get(), kId));
    EXPECT_EQ(bytes.Count(), 1u);
    CWideCharArray text;
    EXPECT_FALSE(ReadStringProperty(text, infos.get(), kId));
    EXPECT_EQ(text.GetCount(), 0u);
    infos.reset();
    owner->Release();
}

TEST_F(InfoAccessorsTest, ReadStringPropertyAppendsTheText)
{
    const char16_t name[5] = {u'a', u'b', u'c', u'd', u'\0'};
    Store(name, 10);
    CWideCharArray text;
    const char16_t x = u'x';
    ASSERT_TRUE(text.AppendChar(&x));

    ASSERT_TRUE(ReadStringProperty(text, infos.get(), kId));
    ASSERT_EQ(text.GetCount(), 6u);  // five characters appended, terminator included
    EXPECT_EQ(*text.ItemAt(1), u'a');
    EXPECT_EQ(*text.ItemAt(5), u'\0');

    EXPECT_FALSE(ReadStringProperty(text, infos.get(), kAbsent));
    EXPECT_FALSE(ReadStringProperty(text, nullptr, kId));
    EXPECT_EQ(text.GetCount(), 6u);

    // Below two bytes: nothing appended, still true.
    const unsigned char one = 1;
    ASSERT_TRUE(infos->SetInfo(kAbsent, CBufRef(&one, 1), 0, 0));
    EXPECT_TRUE(ReadStringProperty(text, infos.get(), kAbsent));
    EXPECT_EQ(text.GetCount(), 6u);
}

}  // namespace
