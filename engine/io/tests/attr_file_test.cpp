#include "engine/io/attr_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "io_test_support.h"

namespace {

using io_test::Pattern;

if_ptr<IRIO> MemoryStream(const std::vector<uint8_t>& bytes)
{
    return if_ptr<IRIO>(CreateMemStoreIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
}

AttrDescriptor Descriptor(uint32_t kind, const char16_t* name = nullptr, uint16_t id = 0, uint16_t flags = 0)
{
    AttrDescriptor d;
    d.kind = kind;
    d.id = id;
    d.flags = flags;
    d.name = name;
    d.nameLength = name != nullptr ? uint32_t(std::char_traits<char16_t>::length(name)) : 0;
    return d;
}

template <class T>
if_ptr<T> Query(IRInterface* object, InterfaceId id)
{
    return if_ptr<T>(static_cast<T*>(object->QueryInterface(id)));
}

std::vector<uint8_t> ReadWhole(IRIO* io)
{
    return io_test::ReadAll(io, 0, uint32_t(io->GetSize() < 0 ? 0 : io->GetSize()));
}

TEST(CRAttributedFile, WithoutAListTheLastUnnamedDataStreamIsTheContent)
{
    if_ptr<IRIO> file(CreateAttributedFile(0));
    ASSERT_TRUE(file);
    EXPECT_FALSE(Query<IRFileAttr>(file.get(), IID_IRFileAttr));
    EXPECT_FALSE(Query<IRFileAttrAppend>(file.get(), IID_IRFileAttrAppend));
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_EQ(file->GetAccessMode(), 0u);

    const std::vector<uint8_t> first = Pattern(3000, 1), second = Pattern(700, 2);
    auto* raw = static_cast<CRAttributedFile*>(static_cast<CTFileStd<CRIOStd>*>(static_cast<CRIOStd*>(file.get())));
    EXPECT_FALSE(raw->Append(Descriptor(kAttrKindData, u"named"), MemoryStream(second).get(), 0))
        << "a named stream is ignored without a list";
    EXPECT_TRUE(raw->Append(Descriptor(kAttrKindData), MemoryStream(first).get(), 0));
    EXPECT_EQ(ReadWhole(file.get()), first);
    EXPECT_EQ(file->GetAccessMode(), kIoAccessRead);
    EXPECT_TRUE(raw->Append(Descriptor(kAttrKindData), MemoryStream(second).get(), 0));
    EXPECT_EQ(ReadWhole(file.get()), second) << "a second unnamed DATA stream replaces the first";
}

class ListedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        file.attach(CreateAttributedFile(kAttrFileKeepList));
        ASSERT_TRUE(file);
        attrs = Query<IRFileAttr>(file.get(), IID_IRFileAttr);
        append = Query<IRFileAttrAppend>(file.get(), IID_IRFileAttrAppend);
        ASSERT_TRUE(attrs);
        ASSERT_TRUE(append);
    }

    const std::vector<uint8_t> data1 = Pattern(2048, 1), data2 = Pattern(100, 2), stream = Pattern(33, 3);
    if_ptr<IRIO> file;
    if_ptr<IRFileAttr> attrs;
    if_ptr<IRFileAttrAppend> append;
};

TEST_F(ListedFile, ListsEveryStreamAndTheFirstUnnamedDataStaysMain)
{
    std::u16string name = u"Zone.Identifier";
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindData), MemoryStream(data1).get(), kAttrAppendSizeFromStream));
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindData), MemoryStream(data2).get(), 0));
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindData, name.c_str(), 4, kAttrFlagResident),
                               MemoryStream(stream).get(), kAttrAppendSizeFromStream));
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindSecurity), nullptr, 0));
    name.assign(name.size(), u'X');  // the reader reuses its buffer

    EXPECT_EQ(attrs->GetCount(), 4u);
    EXPECT_EQ(ReadWhole(file.get()), data1);

    AttrDescriptor d;
    ASSERT_TRUE(attrs->GetAttrInfo(0, &d));
    EXPECT_EQ(d.size, 2048u);
    ASSERT_TRUE(attrs->GetAttrInfo(1, &d));
    EXPECT_EQ(d.size, 0u) << "size left as given without flag 1";
    ASSERT_TRUE(attrs->GetAttrInfo(2, &d));
    EXPECT_EQ(d.kind, kAttrKindData);
    EXPECT_EQ(d.id, 4);
    EXPECT_EQ(d.flags, kAttrFlagResident);
    EXPECT_EQ(d.size, 33u);
    EXPECT_EQ(std::u16string(d.name, d.nameLength), u"Zone.Identifier") << "the file keeps its own copy";
    EXPECT_FALSE(attrs->GetAttrInfo(4, &d));

    if_ptr<IRIO> second(static_cast<IRIO*>(attrs->OpenAttr(nullptr, 1, IID_IRIO)));
    ASSERT_TRUE(second);
    EXPECT_EQ(ReadWhole(second.get()), data2);
    EXPECT_EQ(attrs->OpenAttr(nullptr, 3, IID_IRIO), nullptr) << "an entry without a stream";
    EXPECT_EQ(attrs->OpenAttr(nullptr, 4, IID_IRIO), nullptr) << "at the count";
}

TEST_F(ListedFile, StreamsReachTheFileUntilItIsGone)
{
    if_ptr<IRIO> named = MemoryStream(stream);
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindEaData, u"EA"), named.get(), 0));
    // The stream does not answer IRFileAttr itself; its redirect finds the
    // file.
    EXPECT_TRUE(Query<IRFileAttr>(named.get(), IID_IRFileAttr));

    attrs.reset();
    append.reset();
    file.reset();
    EXPECT_FALSE(Query<IRFileAttr>(named.get(), IID_IRFileAttr)) << "no redirect to a destroyed file";
    EXPECT_EQ(ReadWhole(named.get()), stream);
}

// A main stream that also offers the sequential interface, as an OS file
// does.
class SequentialStream final : public CRFileStd {
public:
    ~SequentialStream() override { DestroyBase(); }
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead | kIoAccessWrite; }
    int64_t GetSize() noexcept override { return 10; }
    uint32_t ReadImpl(void* buffer, int64_t, uint32_t length, CRIoStatus*) noexcept override
    {
        std::memset(buffer, 0x5A, length);
        return length;
    }
    uint32_t WriteImpl(const void*, int64_t, uint32_t length, CRIoStatus*) noexcept override
    {
        writes += length;
        return length;
    }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIOSequential) return IoPart();
        return CRFileStd::GetInterface(id);
    }
    uint32_t writes = 0;
};

TEST(CRAttributedFile, InterfacesItLacksComeFromTheMainStream)
{
    if_ptr<IRIO> file(CreateAttributedFile(kAttrFileKeepList));
    auto* object = new (std::nothrow) SequentialStream();
    if_ptr<IRIO> main(static_cast<IRIO*>(TakeInterface(object, IID_IRIO, true)));
    auto append = Query<IRFileAttrAppend>(file.get(), IID_IRFileAttrAppend);
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindData), main.get(), 0));

    EXPECT_TRUE(Query<IRInterface>(file.get(), IID_IRIOSequential));
    EXPECT_FALSE(Query<IRInterface>(file.get(), IID_IRVfs));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(file->Write(bytes, 2, 4, nullptr), 4u);
    EXPECT_EQ(object->writes, 4u);
    EXPECT_EQ(file->GetAccessMode(), kIoAccessRead | kIoAccessWrite);
}

TEST(CRAttributedFile, OwnInfoSetFollowsTheMainStream)
{
    if_ptr<IRIO> file(CreateAttributedFile(kAttrFileOwnInfos));
    ASSERT_TRUE(file);
    auto infos = Query<IRInfosRW>(file.get(), IID_IRInfosRW);
    ASSERT_TRUE(infos);

    const std::vector<uint8_t> a = Pattern(1234, 1), b = Pattern(10, 2);
    if_ptr<IRIO> first = MemoryStream(a), second = MemoryStream(b);
    auto* raw = static_cast<CRAttributedFile*>(static_cast<CTFileStd<CRIOStd>*>(static_cast<CRIOStd*>(file.get())));
    ASSERT_TRUE(raw->Append(Descriptor(kAttrKindData), first.get(), 0));
    EXPECT_TRUE(Query<IRInfos>(first.get(), IID_IRInfos)) << "the stream reaches the file's info set";

    // The placement notice makes the file record its size in its own set.
    int32_t placement = 0;
    raw->Dispatch(kMsgPlacement, CBufRef(&placement, sizeof placement));
    uint64_t size = 0;
    EXPECT_TRUE(QueryInfoQword(infos.get(), DI_SIZE, size));
    EXPECT_EQ(size, 1234u);

    ASSERT_TRUE(raw->Append(Descriptor(kAttrKindData), second.get(), 0));
    EXPECT_FALSE(Query<IRInfos>(first.get(), IID_IRInfos)) << "a replaced stream no longer reaches the file";
    EXPECT_TRUE(Query<IRInfos>(second.get(), IID_IRInfos));
}

// A file that stores its own infos as it is built, as a file-system
// reader's file does before it hands the file out.
class BuildingFile final : public CRAttributedFile {
public:
    BuildingFile() noexcept : CRAttributedFile(kAttrFileKeepList | kAttrFileOwnInfos) {}
    using CRAttributedFile::StoreOwnInfo;
};

// A value stored without the notices is what the announced write through the
// file stores, and the ids the file answers (its size, its access mode) are
// still answered: each id stored both ways on two new files, compared.
TEST(CRAttributedFile, InfosStoredWhileBuildingAreThoseOfTheAnnouncedWrite)
{
    const std::vector<uint8_t> data = Pattern(300, 3);
    const std::u16string name = u"file.txt";
    const uint64_t number = 0x1234567890;
    const uint32_t mode = 0xABCD;
    const struct {
        const char* what;
        InfoId id;
        CBufRef value;
    } cases[] = {
        {"a name", DI_NAME, CBufRef(const_cast<char16_t*>(name.data()), uint32_t(name.size() * 2))},
        {"a record number", MakeInfoId("FSCO", 6), CBufRef(const_cast<uint64_t*>(&number), sizeof number)},
        {"an empty value", MakeInfoId("FSCO", 7), CBufRef()},
        {"the size, which the file refuses", DI_SIZE, CBufRef(const_cast<uint64_t*>(&number), sizeof number)},
        {"the access mode, which the file answers", DI_ACCESS_MODE, CBufRef(const_cast<uint32_t*>(&mode), 4)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stored[2];
        bool answered[2] = {};
        for (int way = 0; way < 2; ++way) {
            auto* file = new BuildingFile;
            if_ptr<IRIO> io(static_cast<IRIO*>(file));
            ASSERT_TRUE(file->Constructed());
            if_ptr<IRIO> stream = MemoryStream(data);
            ASSERT_TRUE(file->Append(Descriptor(kAttrKindData), stream.get(), 0));
            std::vector<uint8_t> value(static_cast<const uint8_t*>(c.value.data),
                                       static_cast<const uint8_t*>(c.value.data) + c.value.size);
            const CBufRef copy(value.data(), uint32_t(value.size()));
            auto infos = Query<IRInfosRW>(io.get(), IID_IRInfosRW);
            ASSERT_TRUE(infos);
            answered[way] = way == 0 ? infos->SetInfo(c.id, copy, 0, 0) : file->StoreOwnInfo(c.id, copy);
            const uint32_t size = infos->GetInfoSize(c.id);
            if (size != kInfoSizeAbsent) {
                stored[way].resize(size);
                ASSERT_TRUE(infos->GetInfo(c.id, CBufRef(stored[way].data(), size)));
            } else {
                stored[way] = {0xEE};  // absent, unlike any stored value
            }
        }
        EXPECT_EQ(answered[1], answered[0]) << c.what;
        EXPECT_EQ(stored[1], stored[0]) << c.what;
    }
}

TEST(CRAttributedFile, ExportsItsMainStream)
{
    if_ptr<IRIO> file(CreateAttributedFile(kAttrFileKeepList));
    const std::vector<uint8_t> data = Pattern(64);
    if_ptr<IRIO> main = MemoryStream(data);
    auto append = Query<IRFileAttrAppend>(file.get(), IID_IRFileAttrAppend);
    ASSERT_TRUE(append->Append(Descriptor(kAttrKindData), main.get(), 0));

    CRFileObjDefsWriter writer;
    ASSERT_TRUE(writer.ExportObject(file.get()));
    ByteReader stream(writer.Data(), writer.Size());
    EXPECT_EQ(stream.ReadU32(), kObjDefMemory);
    stream.Skip(stream.ReadU32() + 4);
    EXPECT_EQ(stream.ReadU32(), kObjDefReference);
    stream.Skip(4);
    EXPECT_EQ(stream.ReadU32(), file->GetUid());
    EXPECT_EQ(stream.ReadU32(), main->GetUid());
    EXPECT_TRUE(stream.Ok());
}

TEST(SameAttribute, KindIdentifierAndNameLength)
{
    struct Case {
        AttrDescriptor a, b;
        bool same;
    };
    const Case cases[] = {
        {Descriptor(128, u"ab", 0), Descriptor(128, u"xy", 5), true},
        {Descriptor(128, u"ab", 3), Descriptor(128, u"xy", 5), false},
        {Descriptor(128, u"ab", 5), Descriptor(128, u"ab", 5), true},
        {Descriptor(128, u"ab", 5), Descriptor(128, u"abc", 5), false},
        {Descriptor(128, nullptr, 0), Descriptor(160, nullptr, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameAttribute(c.a, c.b), c.same);
}

TEST(GetAttrKindName, Table)
{
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {16, u"STD_INFO"},    {32, u"ATTR_LIST"},     {48, u"FILE_NAME"}, {64, u"OBJECT_ID"},      {80, u"SECURITY"},
        {96, u"VOLUME_NAME"}, {112, u"VOLUME_INFO"},  {128, u"DATA"},     {129, u"HFS_DATA"},      {130, u"UNIX_DATA"},
        {144, u"INDEX_ROOT"}, {160, u"INDEX_ALLOC"},  {176, u"BITMAP"},   {192, u"REPARSE_POINT"}, {208, u"EA_INFO"},
        {224, u"EA_DATA"},    {240, u"PROPERTY_SET"}, {256, u"EFS_DATA"},
    };
    for (auto [kind, name] : cases) {
        ASSERT_NE(GetAttrKindName(kind), nullptr) << kind;
        EXPECT_EQ(std::u16string(GetAttrKindName(kind)), std::u16string(name)) << kind;
    }
    for (uint32_t kind : {0u, 131u, 257u, 0xFFFFFFFFu}) EXPECT_EQ(GetAttrKindName(kind), nullptr) << kind;
}

}  // namespace
