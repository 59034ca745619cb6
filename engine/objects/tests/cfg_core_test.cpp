#include "engine/objects/cfg_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMemoryText = kCfgMemory | kCfgPlainAccepted | kCfgTextForm | kCfgUserLayer;  // 0x158

Bytes BytesOf(const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return p == nullptr ? Bytes() : Bytes(p, p + size);
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Le32(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

std::string Image(const CTypedArray<>& array)
{
    return std::string(reinterpret_cast<const char*>(array.Data()), array.Count());
}

// A store with one memory storage in the text form over `target`.
class MemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Open(""); }

    void Open(const std::string& initial, uint32_t flags = kMemoryText)
    {
        store.reset();
        target.Free();
        if (!initial.empty()) {
            ASSERT_TRUE(target.Write(reinterpret_cast<const uint8_t*>(initial.data()), 0, uint32_t(initial.size())));
        }
        store.reset(CACfgCore::Create());
        ASSERT_NE(store, nullptr);
        CfgStorageSpec spec;
        spec.memoryTarget = &target;
        ASSERT_TRUE(store->AddStorage(flags | (initial.empty() ? 0 : kCfgLoadAtOnce), spec));
    }

    // The current value as the type asks, or nullopt-like empty with found
    // false.
    Bytes Get(const char* name, uint32_t type, bool* found = nullptr, uint32_t mask = kCfgUserMask)
    {
        store->BeginRead();
        uint32_t size = 0;
        const void* data = store->GetValue(name, &size, type, mask);
        Bytes bytes = BytesOf(data, size);
        store->EndRead();
        if (found != nullptr) *found = data != nullptr;
        return bytes;
    }

    CTypedArray<> target;
    std::unique_ptr<CACfgCore> store;
};

TEST(CfgConvertDataTest, ConvertsTextToEveryTypeAndRetypesBytes)
{
    const Bytes wideAbc = {'a', 0, 'b', 0, 'c', 0, 0, 0};
    const Bytes wide42 = {'4', 0, '2', 0};
    const struct {
        uint32_t from;
        Bytes data;
        uint32_t to;
        bool ok;
        bool converted;
        Bytes expected;
    } cases[] = {
        {kCfgTypeText, BytesOf("123"), kCfgTypeUnsigned, true, true, Le32(123)},
        {kCfgTypeText, BytesOf("1,2x3"), kCfgTypeUnsigned, true, true, Le32(123)},  // non-digits skipped
        {kCfgTypeText, BytesOf("4294967294"), kCfgTypeUnsigned, true, true, Le32(0xFFFFFFFE)},
        {kCfgTypeText, BytesOf("4294967295"), kCfgTypeUnsigned, true, true, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {kCfgTypeText, BytesOf("-5"), kCfgTypeSigned, true, true, Le32(0xFFFFFFFB)},
        {kCfgTypeText,
         BytesOf("-2147483649"),
         kCfgTypeSigned,
         true,
         true,
         {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {kCfgTypeText, BytesOf("YWJj"), kCfgTypeBinary, true, true, BytesOf("abc")},
        {kCfgTypeText, BytesOf("h\xC3\xA9"), kCfgTypeWideText, true, true, {'h', 0, 0xE9, 0, 0, 0}},
        {kCfgTypeWideText, wideAbc, kCfgTypeText, true, true, {'a', 'b', 'c', 0}},  // length counts the terminator
        {kCfgTypeWideText, wide42, kCfgTypeUnsigned, true, true, Le32(42)},
        {kCfgTypeBinary, {1, 2, 3}, kCfgTypeText, true, false, {}},  // only retyped
        {kCfgTypeUnsigned, Le32(7), kCfgTypeText, false, false, {}},
        {kCfgTypeUnsigned, Le32(7), kCfgTypeSigned, false, false, {}},
        {kCfgTypeText, BytesOf("x"), kCfgTypeText, true, false, {}},
    };
    for (const auto& c : cases) {
        uint8_t* out = nullptr;
        uint32_t length = 0;
        bool converted = false;
        const bool ok = CfgConvertData(c.from, c.data.data(), uint32_t(c.data.size()), c.to, &out, &length, &converted);
        EXPECT_EQ(ok, c.ok) << c.from << "->" << c.to;
        EXPECT_EQ(converted, c.converted) << c.from << "->" << c.to;
        if (converted) {
            EXPECT_EQ(BytesOf(out, length), c.expected) << c.from << "->" << c.to;
            EXPECT_EQ(out[length], 0);  // two zero bytes follow every buffer
            EXPECT_EQ(out[length + 1], 0);
        }
        std::free(out);
    }
}

TEST(CfgMaskConsultsTest, NeedsKindLayerAndForCompositeStoragesFormAndEncoding)
{
    const struct {
        uint32_t mask;
        uint32_t storage;
        bool consulted;
    } cases[] = {
        {0x1FF, 0x101, true},                              // user registry key
        {0x1FF, 0x201, false},                             // machine layer not asked for
        {0x3FF, 0x201, true},      {0x1FF, 0x174, true},   // emergency file
        {0x1FF, 0x1000064, false},                         // the portable marker has no layer bit
        {0x10D, 0x174, false},                             // no form or encoding bit asked for
        {0x14D, 0x174, false},                             // form without encoding
        {0x13D, 0x174, false},                             // encoding without form
        {0x15D, 0x174, true},      {0x100, 0x101, false},  // no kind bit
        {0x1FE, 0x101, false},                             // kind bit of another storage
    };
    for (const auto& c : cases)
        EXPECT_EQ(CfgMaskConsults(c.mask, c.storage), c.consulted) << std::hex << c.mask << " " << c.storage;
}

TEST(CfgNameHashRuleTest, XorsWholeWordsOnly)
{
    EXPECT_EQ(CfgNameHashRule::Hash({"abc", 3}), 0u);
    EXPECT_EQ(CfgNameHashRule::Hash({"abcd", 4}), 0x64636261u);
    EXPECT_EQ(CfgNameHashRule::Hash({"abcdabcdX", 9}), 0u);
    EXPECT_TRUE(CfgNameHashRule::Equal({"ab", 2}, {"abc", 2}));
    EXPECT_FALSE(CfgNameHashRule::Equal({"ab", 2}, {"abc", 3}));
}

TEST_F(MemoryStoreTest, TheFirstTypedReadFixesTheType)
{
    Open("n=42\n");
    EXPECT_EQ(Get("n", kCfgTypeUnsigned), Le32(42));
    // Asked later as text it answers the integer's bytes.
    EXPECT_EQ(Get("n", kCfgTypeText), Le32(42));
}

TEST_F(MemoryStoreTest, ReadsAnswerNullForAbsentNamesAndAfterDefaultsOnly)
{
    bool found = true;
    Get("missing", kCfgTypeText, &found);
    EXPECT_FALSE(found);
    ASSERT_TRUE(store->SetValue("d", "x", 1, kCfgTypeText, kCfgDefaultValue | kCfgUserMask));
    Get("d", kCfgTypeText, &found);
    EXPECT_FALSE(found);  // a default is no current value
    EXPECT_EQ(CfgGetInt(store.get(), "d", 99, kCfgUserMask), 99u);
    EXPECT_EQ(store->GetValue(nullptr, nullptr, 0, kCfgUserMask), nullptr);
    EXPECT_EQ(store->GetValue("", nullptr, 0, kCfgUserMask), nullptr);
}

TEST_F(MemoryStoreTest, SavesValuesThatDifferFromTheirDefault)
{
    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgDefaultValue | kCfgUserMask));
    EXPECT_EQ(Image(target), "");  // a default write does not save

    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 5, kCfgUserMask));
    EXPECT_EQ(Image(target), "tries=5\n");

    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgUserMask));
    EXPECT_EQ(Image(target), "");  // back to its default: gone from the image
    EXPECT_EQ(CfgGetInt(store.get(), "tries", 0, kCfgUserMask), 2u);
}

TEST_F(MemoryStoreTest, DeferredWritesAndTheNoSaveSwitchKeepTheImage)
{
    ASSERT_TRUE(CfgSetText(store.get(), "a", "1", kCfgDeferSave | kCfgUserMask));
    EXPECT_EQ(Image(target), "");
    ASSERT_TRUE(store->SetValue(nullptr, nullptr, 0, 0, 0));  // the flush
    EXPECT_EQ(Image(target), "a=1\n");

    store->SetNoSave(true);
    EXPECT_TRUE(store->GetNoSave());
    ASSERT_TRUE(CfgSetText(store.get(), "a", "2", kCfgUserMask));
    EXPECT_EQ(Image(target), "a=1\n");
    char text[8];
    ASSERT_TRUE(CfgGetText(store.get(), "a", text, sizeof text, kCfgUserMask));
    EXPECT_STREQ(text, "2");  // the table has it all the same
}

TEST_F(MemoryStoreTest, DestructionFlushesOnceMore)
{
    ASSERT_TRUE(CfgSetText(store.get(), "late", "yes", kCfgDeferSave | kCfgUserMask));
    store.reset();
    EXPECT_EQ(Image(target), "late=yes\n");
}

TEST_F(MemoryStoreTest, TypedHelpersRespectTheirBuffers)
{
    Open("t=hello\nn=7000000000\n");
    char small[4];
    ASSERT_TRUE(CfgGetText(store.get(), "t", small, sizeof small, kCfgUserMask));
    EXPECT_STREQ(small, "hel");
    EXPECT_FALSE(CfgGetText(store.get(), "t", nullptr, 4, kCfgUserMask));
    EXPECT_FALSE(CfgGetText(store.get(), "t", small, 0, kCfgUserMask));
    EXPECT_FALSE(CfgGetText(store.get(), "none", small, sizeof small, kCfgUserMask));
    // An 8-byte value gives its low 4 bytes.
    EXPECT_EQ(CfgGetInt(store.get(), "n", 0, kCfgUserMask), uint32_t(7000000000ull));
    EXPECT_EQ(CfgGetInt(nullptr, "n", 3, kCfgUserMask), 3u);
}

TEST_F(MemoryStoreTest, DataReplacedDuringAReadStaysValidUntilEndRead)
{
    ASSERT_TRUE(CfgSetText(store.get(), "v", "first", kCfgUserMask));
    store->BeginRead();
    uint32_t size = 0;
    const char* data = static_cast<const char*>(store->GetValue("v", &size, kCfgTypeText, kCfgUserMask));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(CfgSetText(store.get(), "v", "second", kCfgUserMask));
    // The old buffer is retired, not freed: AddressSanitizer would see a
    // use after free here otherwise.
    EXPECT_EQ(std::string(data, size), "first");
    store->EndRead();
    char text[16];
    ASSERT_TRUE(CfgGetText(store.get(), "v", text, sizeof text, kCfgUserMask));
    EXPECT_STREQ(text, "second");
}

TEST_F(MemoryStoreTest, AnEmptyNameIsRefusedAsAValueAndOnlyFlushes)
{
    ASSERT_TRUE(CfgSetText(store.get(), "k", "v", kCfgDeferSave | kCfgUserMask));
    ASSERT_TRUE(store->SetValue("", "ignored", 7, kCfgTypeText, 0));
    EXPECT_EQ(Image(target), "k=v\n");
}

TEST(CfgMemoryStorageTest, AnImageLargerThanTheFixedBufferFailsAndWritesNothing)
{
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    std::unique_ptr<CACfgCore> store(CACfgCore::Create());
    CfgStorageSpec spec;
    spec.fixedBuffer = buffer;
    spec.fixedSize = sizeof buffer;
    ASSERT_TRUE(store->AddStorage(kMemoryText, spec));

    ASSERT_TRUE(CfgSetText(store.get(), "a", "12345", kCfgUserMask));  // "a=12345\n": 8 bytes
    EXPECT_EQ(std::string(buffer, 8), "a=12345\n");
    EXPECT_EQ(std::string(buffer + 8, 4), std::string(4, '\0'));  // the rest zeroed

    EXPECT_FALSE(CfgSetText(store.get(), "b", "xyz", kCfgUserMask));  // 14 bytes would not fit
    EXPECT_EQ(std::string(buffer, 8), "a=12345\n");

    // The image in the buffer loads back, its zero fill ignored.
    std::unique_ptr<CACfgCore> reread(CACfgCore::Create());
    ASSERT_TRUE(reread->AddStorage(kMemoryText | kCfgLoadAtOnce, spec));
    char text[8];
    ASSERT_TRUE(CfgGetText(reread.get(), "a", text, sizeof text, kCfgUserMask));
    EXPECT_STREQ(text, "12345");
    reread->SetNoSave(true);
    store->SetNoSave(true);
}

TEST(CfgStoreTest, AddStorageKeepsLowFlagsAndRefusesFailedLoads)
{
    std::unique_ptr<CACfgCore> store(CACfgCore::Create());
    CTypedArray<> empty;
    CfgStorageSpec spec;
    spec.memoryTarget = &empty;
    EXPECT_FALSE(store->AddStorage(kMemoryText | kCfgLoadAtOnce, spec));  // nothing to load
    EXPECT_EQ(store->GetStorageCount(), 0u);
    EXPECT_FALSE(store->AddStorage(0x100, spec));  // no kind
    ASSERT_TRUE(store->AddStorage(kMemoryText | 0x10000000, spec));
    EXPECT_EQ(store->GetFlags(), kMemoryText);
    store->RemoveStorages();
    EXPECT_EQ(store->GetFlags(), 0u);
    EXPECT_EQ(store->GetStorageCount(), 0u);
}

TEST(CfgStoreTest, StorageOrderDecidesAndLaterStoragesDoNotOverride)
{
    CTypedArray<> first;
    CTypedArray<> second;
    const std::string a = "x=first\n";
    const std::string b = "x=second\ny=only\n";
    ASSERT_TRUE(first.Write(reinterpret_cast<const uint8_t*>(a.data()), 0, uint32_t(a.size())));
    ASSERT_TRUE(second.Write(reinterpret_cast<const uint8_t*>(b.data()), 0, uint32_t(b.size())));
    std::unique_ptr<CACfgCore> store(CACfgCore::Create());
    CfgStorageSpec spec;
    spec.memoryTarget = &first;
    ASSERT_TRUE(store->AddStorage(kMemoryText, spec));
    spec.memoryTarget = &second;
    ASSERT_TRUE(store->AddStorage(kMemoryText, spec));
    store->SetNoSave(true);

    char text[16];
    ASSERT_TRUE(CfgGetText(store.get(), "y", text, sizeof text, kCfgUserMask));  // loads both
    EXPECT_STREQ(text, "only");
    ASSERT_TRUE(CfgGetText(store.get(), "x", text, sizeof text, kCfgUserMask));
    EXPECT_STREQ(text, "first");
}

TEST(CfgStoreTest, ConcurrentReadersAndWritersSeeWholeValues)
{
    std::unique_ptr<CACfgCore> store(CACfgCore::Create());
    CTypedArray<> target;
    CfgStorageSpec spec;
    spec.memoryTarget = &target;
    ASSERT_TRUE(store->AddStorage(kMemoryText, spec));
    store->SetNoSave(true);
    ASSERT_TRUE(CfgSetText(store.get(), "v", "aaaaaaaa", kCfgUserMask));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                store->BeginRead();
                uint32_t size = 0;
                const char* data = static_cast<const char*>(store->GetValue("v", &size, kCfgTypeText, kCfgUserMask));
                if (data == nullptr || size != 8 ||
                    std::string(data, size).find_first_not_of(data[0]) != std::string::npos)
                    torn.fetch_add(1);
                store->EndRead();
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(CfgSetText(store.get(), "v", i % 2 ? "bbbbbbbb" : "cccccccc", kCfgUserMask));
    stop.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
