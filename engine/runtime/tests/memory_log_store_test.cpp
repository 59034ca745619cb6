#include "engine/runtime/memory_log_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_file_sink.h"

namespace {

struct StoreDeleter {
    void operator()(CRStoringLogHandler* store) const { delete store; }
};
using StorePtr = std::unique_ptr<CRStoringLogHandler, StoreDeleter>;

StorePtr StoreOf(int32_t capacity, int messages)
{
    StorePtr store(CreateStoringLogHandler(capacity));
    for (int i = 0; i < messages; ++i) {
        const std::u16string text = u"m" + std::u16string(1, char16_t(u'0' + i));
        store->Write(kLogInformation | (i << 8), text.c_str());
    }
    return store;
}

std::u16string TextOf(CRStoringLogHandler& store, uint32_t sequence)
{
    SStoredLogEntry entry{};
    if (!store.GetEntry(sequence, &entry)) return u"<none>";
    std::u16string text = entry.text != nullptr ? entry.text : u"";
    ReleaseStoredLogEntry(&entry);
    return text;
}

TEST(MemoryLogStore, KeepsTheLastMessagesInARing)
{
    StorePtr store = StoreOf(3, 5);
    uint32_t first = 99, count = 99;
    store->GetRange(&first, &count);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(TextOf(*store, 2), u"m2");
    EXPECT_EQ(TextOf(*store, 3), u"m3");
    EXPECT_EQ(TextOf(*store, 4), u"m4");

    SStoredLogEntry untouched{7, nullptr, 8};
    EXPECT_FALSE(store->GetEntry(1, &untouched));
    EXPECT_FALSE(store->GetEntry(5, &untouched));
    EXPECT_EQ(untouched.type, 7u);
    EXPECT_EQ(untouched.time, 8u);

    SStoredLogEntry entry{};
    ASSERT_TRUE(store->GetEntry(3, &entry));
    EXPECT_EQ(entry.type, kLogInformation | (3 << 8));
    EXPECT_NE(entry.time, 0u);
    ReleaseStoredLogEntry(&entry);
}

TEST(MemoryLogStore, ClearKeepsTheSequenceNumbers)
{
    StorePtr store = StoreOf(3, 5);
    store->Clear();
    uint32_t first = 0, count = 9;
    store->GetRange(&first, &count);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(count, 0u);
    store->Write(kLogError, u"next");
    EXPECT_EQ(TextOf(*store, 5), u"next");
    store->GetRange(&first, &count);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(count, 1u);
}

TEST(MemoryLogStore, StoresAnEmptyTextAsNull)
{
    StorePtr store(CreateStoringLogHandler(2));
    store->Write(kLogWarning, u"");
    SStoredLogEntry entry{};
    ASSERT_TRUE(store->GetEntry(0, &entry));
    EXPECT_EQ(entry.text, nullptr);
}

TEST(MemoryLogStore, CapacityZeroCountsAndDrops)
{
    StorePtr store = StoreOf(0, 2);
    uint32_t first = 0, count = 9;
    store->GetRange(&first, &count);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(count, 0u);
}

struct Replayed {
    static std::vector<std::pair<uint32_t, std::u16string>> seen;
    static void Sink(uint32_t type, const char16_t* text) noexcept { seen.push_back({type, text}); }
};
std::vector<std::pair<uint32_t, std::u16string>> Replayed::seen;

TEST(MemoryLogStore, ReplaysThroughTheDispatcherWithoutFeedingItself)
{
    // The store itself is registered too: the exclude list keeps the replay
    // from coming back into it.
    CRStoringLogHandler* store = CreateStoringLogHandler(4);
    const int32_t storeIndex = AddLogHandler(store, nullptr, 1);
    ASSERT_GE(storeIndex, 0);
    const int32_t sinkIndex = AddLogSink(&Replayed::Sink, nullptr, 1);
    ASSERT_GE(sinkIndex, 0);
    for (const char16_t* text : {u"a", u"b", u"c", u"d", u"e"}) {
        LogMessageInfo info;
        info.type = kLogWarning;
        const int32_t only[] = {storeIndex, -1};
        info.include = only;
        LogText(info, text);
    }
    Replayed::seen.clear();
    const int32_t exclude[] = {storeIndex, -1};
    LogMessageInfo info;
    info.exclude = exclude;
    EXPECT_EQ(store->Replay(0, 100, &info), 5u);  // b..e are stored (1 to 4)
    ASSERT_EQ(Replayed::seen.size(), 4u);
    EXPECT_EQ(Replayed::seen[0], std::make_pair(uint32_t(kLogWarning), std::u16string(u"b")));
    EXPECT_EQ(Replayed::seen[3].second, u"e");
    uint32_t first = 0, count = 0;
    store->GetRange(&first, &count);
    EXPECT_EQ(first + count, 5u);  // nothing came back into the store

    Replayed::seen.clear();
    EXPECT_EQ(store->Replay(2, 4, &info), 4u);
    ASSERT_EQ(Replayed::seen.size(), 2u);
    EXPECT_EQ(Replayed::seen[0].second, u"c");
    EXPECT_EQ(Replayed::seen[1].second, u"d");

    EXPECT_TRUE(RemoveLogSink(sinkIndex));
    EXPECT_TRUE(RemoveLogSink(storeIndex));
}

TEST(MemoryLogStore, ExportsFormattedRecords)
{
    StorePtr store(CreateStoringLogHandler(8));
    store->Write(kLogError, u"x<y");
    store->Write(kLogWarning, u"w");
    store->Write(kLogInformation, u"i");
    CADynArray<uint8_t> bytes;
    EXPECT_EQ(store->Export(0, 2, &bytes, 0), 2u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "! x<y\n? w\n");

    SetLogClockForTest(1234);
    bytes.RemoveAll();
    EXPECT_EQ(store->Export(0, 100, &bytes, kLogFormatXml), 3u);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("  <log_entry gmt_long_time=\"1234\" severity=\"4\">x&#60;y</log_entry>\r\n", 0), 0u);
    SetLogClockForTest(0);

    // A record larger than the stack buffer is exported whole.
    const std::u16string big(10000, u'b');
    store->Write(kLogError, big.c_str());
    bytes.RemoveAll();
    EXPECT_EQ(store->Export(3, 4, &bytes, 0), 4u);
    EXPECT_EQ(bytes.Count(), 10003u);
}

}  // namespace
