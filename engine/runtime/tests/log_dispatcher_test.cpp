#include "engine/runtime/log_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/log_format.h"
#include "engine/runtime/tests/log_dispatcher_test_sink.h"

namespace {

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t u : text) out += u < 0x80 ? static_cast<char>(u) : '?';
    return out;
}

// A dispatcher of the test's own with recording handlers. The records are
// declared before the dispatcher so they outlive the handlers it deletes.
class LogDispatcherTest : public ::testing::Test {
protected:
    LogRecord& NewRecord() { return m_records.emplace_back(); }

    int32_t AddRecorder(LogRecord* record, const LogSinkFilter* filters = nullptr, int32_t enabled = 1)
    {
        return log.AddLogHandler(new RecordingHandler(record), filters, enabled);
    }

private:
    std::deque<LogRecord> m_records;

protected:
    CALogDispatcher log;
};

// The callback sink records here; only the test thread logs to it.
std::vector<LoggedMessage> g_callbackMessages;
void RecordingCallback(uint32_t type, const char16_t* text) noexcept { g_callbackMessages.push_back({type, text}); }

struct FilterCase {
    std::vector<LogSinkFilter> filters;  // without the {0, 0} end
    uint32_t type;
    bool accepted;
};

TEST_F(LogDispatcherTest, TypeFilters)
{
    const FilterCase cases[] = {
        {{}, 0x402, true},
        {{}, 0x0, true},
        {{{0xFF00, 0x0400}}, 0x402, true},
        {{{0xFF00, 0x0400}}, 0x404, true},
        {{{0xFF00, 0x0400}}, 0x422, true},
        {{{0xFF00, 0x0400}}, 0x1002, false},
        {{{0xFF00, 0x0400}}, 0x4, false},
        {{{0xFF00, 0x0400}}, 0x10404, true},  // the mask sees only the category byte
        {{{0xFF00, 0x0400}, {0x04, 0x04}}, 0x1004, true},
        {{{0xFF00, 0x0400}, {0x04, 0x04}}, 0x1002, false},
        {{{0x0F, 0x02}}, 0x2002, true},
        {{{0x0F, 0x02}}, 0x2006, false},
        {{{0x20, 0x00}}, 0x121, false},
        {{{0x20, 0x00}}, 0x102, true},
    };
    for (const FilterCase& c : cases) {
        LogRecord record;  // outlives the dispatcher
        CALogDispatcher dispatcher;
        std::vector<LogSinkFilter> list = c.filters;
        list.push_back({0, 0});
        ASSERT_EQ(dispatcher.AddLogHandler(new RecordingHandler(&record), c.filters.empty() ? nullptr : list.data(), 1),
                  0);
        dispatcher.LogText({c.type}, u"m");
        EXPECT_EQ(record.Count(), c.accepted ? 1u : 0u) << "type 0x" << std::hex << c.type;
    }
}

TEST_F(LogDispatcherTest, FiltersAreCopiedAtRegistration)
{
    LogRecord& record = NewRecord();
    LogSinkFilter filters[] = {{0xFF00, 0x0400}, {0, 0}};
    AddRecorder(&record, filters);
    filters[0] = {0xFF00, 0x1000};
    log.LogText({0x402}, u"disk");
    log.LogText({0x1002}, u"partition");
    EXPECT_EQ(record.Texts(), std::vector<std::u16string>{u"disk"});
}

struct SelectionCase {
    const char* name;
    std::vector<int32_t> include;  // empty: no list; lists get their -1 end here
    bool hasInclude;
    std::vector<int32_t> exclude;
    bool hasExclude;
    std::set<int> receivers;
};

// Sinks 0 and 2 enabled, sink 1 disabled, all accepting every type.
TEST_F(LogDispatcherTest, IncludeAndExcludeLists)
{
    const SelectionCase cases[] = {
        {"no lists", {}, false, {}, false, {0, 2}},
        {"include names the disabled sink", {1}, true, {}, false, {1}},
        {"include two", {0, 1}, true, {}, false, {0, 1}},
        {"empty include list", {}, true, {}, false, {}},
        {"exclude sink 0", {}, false, {0}, true, {2}},
        {"exclude the disabled sink", {}, false, {1}, true, {0, 2}},
        {"include and exclude", {0, 1}, true, {0}, true, {1}},
        {"include an unknown index", {7}, true, {}, false, {}},
    };
    for (const SelectionCase& c : cases) {
        LogRecord records[3];  // outlive the dispatcher
        CALogDispatcher dispatcher;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(dispatcher.AddLogHandler(new RecordingHandler(&records[i]), nullptr, i == 1 ? 0 : 1), i);
        std::vector<int32_t> include = c.include;
        include.push_back(-1);
        std::vector<int32_t> exclude = c.exclude;
        exclude.push_back(-5);  // any negative value ends a list
        LogMessageInfo info{0x402, c.hasInclude ? include.data() : nullptr, c.hasExclude ? exclude.data() : nullptr};
        dispatcher.LogText(info, u"x");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(records[i].Count(), c.receivers.count(i)) << c.name << ", sink " << i;
    }
}

TEST_F(LogDispatcherTest, EnabledFlag)
{
    LogRecord& record = NewRecord();
    const int32_t index = AddRecorder(&record, nullptr, 0);
    log.LogText({0x1}, u"while disabled");
    bool on = true;
    EXPECT_FALSE(log.SetLogSinkEnabled(index, &on));  // answers the former flag
    EXPECT_TRUE(log.SetLogSinkEnabled(index, nullptr));
    log.LogText({0x1}, u"while enabled");
    EXPECT_EQ(record.Texts(), std::vector<std::u16string>{u"while enabled"});
    EXPECT_FALSE(log.SetLogSinkEnabled(1, &on));
    EXPECT_FALSE(log.SetLogSinkEnabled(-1, &on));
}

TEST_F(LogDispatcherTest, RemovedIndexIsReusedAndOthersStay)
{
    LogRecord* records[5];
    for (LogRecord*& r : records) r = &NewRecord();
    ASSERT_EQ(AddRecorder(records[0]), 0);
    ASSERT_EQ(AddRecorder(records[1]), 1);
    ASSERT_EQ(AddRecorder(records[2]), 2);

    EXPECT_TRUE(log.RemoveLogSink(1));
    EXPECT_TRUE(records[1]->destroyed);
    EXPECT_FALSE(log.RemoveLogSink(1));  // already free
    EXPECT_FALSE(log.RemoveLogSink(3));
    EXPECT_FALSE(log.RemoveLogSink(-1));

    const int32_t onlyTwo[] = {2, -1};
    log.LogText({0x4, onlyTwo, nullptr}, u"to two");
    EXPECT_EQ(records[2]->Texts(), std::vector<std::u16string>{u"to two"});
    EXPECT_EQ(records[0]->Count(), 0u);

    EXPECT_EQ(AddRecorder(records[3]), 1);
    const int32_t onlyOne[] = {1, -1};
    log.LogText({0x4, onlyOne, nullptr}, u"to the new one");
    EXPECT_EQ(records[3]->Texts(), std::vector<std::u16string>{u"to the new one"});

    // Removing the last entry shortens the array; a hole before it stays.
    EXPECT_TRUE(log.RemoveLogSink(1));
    EXPECT_TRUE(log.RemoveLogSink(2));
    EXPECT_EQ(AddRecorder(records[4]), 1);
    LogRecord& sixth = NewRecord();
    EXPECT_EQ(AddRecorder(&sixth), 2);
}

TEST_F(LogDispatcherTest, RegistrationNeedsACallbackOrHandler)
{
    EXPECT_EQ(log.AddLogSink(nullptr, nullptr, 1), -1);
    EXPECT_EQ(log.AddLogHandler(nullptr, nullptr, 1), -1);
    LogRecord& record = NewRecord();
    EXPECT_EQ(AddRecorder(&record), 0);
}

TEST_F(LogDispatcherTest, CallbackSinksAndHandlersInIndexOrder)
{
    g_callbackMessages.clear();
    LogRecord& record = NewRecord();
    const LogSinkFilter errorsOnly[] = {{0x04, 0x04}, {0, 0}};
    ASSERT_EQ(log.AddLogSink(RecordingCallback, errorsOnly, 1), 0);
    ASSERT_EQ(AddRecorder(&record), 1);
    log.LogText({0x404}, u"error");
    log.LogText({0x402}, u"warning");
    ASSERT_EQ(g_callbackMessages.size(), 1u);
    EXPECT_EQ(g_callbackMessages[0].type, 0x404u);
    EXPECT_EQ(g_callbackMessages[0].text, u"error");
    EXPECT_EQ(record.Texts(), (std::vector<std::u16string>{u"error", u"warning"}));
    EXPECT_TRUE(log.RemoveLogSink(0));
    log.LogText({0x404}, u"after removal");
    EXPECT_EQ(g_callbackMessages.size(), 1u);
}

// A source that counts how often its text is asked for.
class CountingSource final : public LogTextSource {
public:
    const char16_t* Text() noexcept override
    {
        ++calls;
        return u"produced";
    }
    int calls = 0;
};

TEST_F(LogDispatcherTest, TextIsProducedOnceAndOnlyWhenTaken)
{
    LogRecord& disk = NewRecord();
    LogRecord& any = NewRecord();
    const LogSinkFilter diskOnly[] = {{0xFF00, 0x0400}, {0, 0}};
    AddRecorder(&disk, diskOnly);

    CountingSource refused;
    log.Deliver({0x1002}, refused);
    EXPECT_EQ(refused.calls, 0);

    AddRecorder(&any);
    CountingSource taken;
    log.Deliver({0x402}, taken);
    EXPECT_EQ(taken.calls, 1);
    ASSERT_EQ(disk.Count(), 1u);
    ASSERT_EQ(any.Count(), 1u);
    EXPECT_EQ(disk.textPointers[0], any.textPointers[0]);  // one text for every sink
    EXPECT_EQ(any.messages[0].text, u"produced");
}

TEST_F(LogDispatcherTest, NullTextsAreDropped)
{
    LogRecord& record = NewRecord();
    AddRecorder(&record);
    log.LogText({0x1}, nullptr);
    log.LogTextA({0x1}, nullptr);
    EXPECT_EQ(record.Count(), 0u);
}

TEST_F(LogDispatcherTest, NarrowTextsAreConvertedFromTheAnsiPage)
{
    LogRecord& record = NewRecord();
    AddRecorder(&record);
    log.LogTextA({0x4001}, "caf\xE9 \x80");  // 1252: e acute, euro sign
    const std::string longText(10000, 'y');
    log.LogTextA({0x4001}, longText.c_str());
    log.LogTextA({0x4001}, "");
    const std::vector<std::u16string> texts = record.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"caf\u00E9 \u20AC");
    EXPECT_EQ(texts[1], std::u16string(10000, u'y'));
    EXPECT_EQ(texts[2], u"");
    EXPECT_EQ(record.messages[0].type, 0x4001u);
}

TEST_F(LogDispatcherTest, DataGoesToAcceptingHandlersOnly)
{
    g_callbackMessages.clear();
    LogRecord& accepting = NewRecord();
    LogRecord& refusing = NewRecord();
    const LogSinkFilter partitionOnly[] = {{0xFF00, 0x1000}, {0, 0}};
    log.AddLogSink(RecordingCallback, nullptr, 1);
    AddRecorder(&accepting);
    AddRecorder(&refusing, partitionOnly);
    int marker = 0;
    log.LogData({0x402}, 0xABCD, 0x123456789ULL, -7, &marker);
    EXPECT_TRUE(g_callbackMessages.empty());
    EXPECT_TRUE(refusing.data.empty());
    ASSERT_EQ(accepting.data.size(), 1u);
    const LoggedData& d = accepting.data[0];
    EXPECT_EQ(d.type, 0x402u);
    EXPECT_EQ(d.code, 0xABCDu);
    EXPECT_EQ(d.value, 0x123456789ULL);
    EXPECT_EQ(d.number, -7);
    EXPECT_EQ(d.pointer, &marker);
    EXPECT_EQ(accepting.Count(), 0u);
}

struct CategoryCase {
    uint32_t type;
    uint32_t id;
    const char16_t* text;
};

TEST_F(LogDispatcherTest, CategoryTexts)
{
    EXPECT_EQ(log.GetLogCategoryTextId(0x400), 0u);
    EXPECT_TRUE(log.RegisterLogCategories());
    const CategoryCase cases[] = {
        {0x100, 54273, u"Debug"},        {0x400, 45057, u"Disk"},         {0x800, 45058, u"Network"},
        {0x1000, 45059, u"Partition"},   {0x2000, 45060, u"File system"}, {0x4000, 45061, u"File"},
        {0x8000, 45062, u"Recover"},     {0x10000, 45063, u"Imaging"},    {0x20000, 45064, u"Application"},
        {0x402, 45057, u"Disk"},         {0x600, 45057, u"Disk"},  // bit 9 has no text, bit 10 has
        {0x200, 0, u"Unknown resource"}, {0x4, 0, u"Unknown resource"},   {0x40000, 0, u"Unknown resource"},
    };
    for (const CategoryCase& c : cases) {
        EXPECT_EQ(log.GetLogCategoryTextId(c.type), c.id) << std::hex << c.type;
        EXPECT_EQ(std::u16string(log.GetLogCategoryText(c.type)), c.text) << std::hex << c.type;
    }

    EXPECT_FALSE(log.SetLogCategoryText(0x400, 46000));
    EXPECT_EQ(log.GetLogCategoryTextId(0x400), 45057u);
    EXPECT_FALSE(log.SetLogCategoryText(0x6, 46000));  // no category bit
    EXPECT_TRUE(log.SetLogCategoryText(0x200, 46001));
    EXPECT_EQ(log.GetLogCategoryTextId(0x600), 46001u);
    EXPECT_FALSE(log.SetLogCategoryText(0x200, 46002));
    // The lowest category bit decides which slot is set.
    EXPECT_TRUE(log.SetLogCategoryText(0x80040000, 46003));
    EXPECT_EQ(log.GetLogCategoryTextId(0x40000), 46003u);
    EXPECT_EQ(log.GetLogCategoryTextId(0x80000000), 0u);
    EXPECT_TRUE(log.RegisterLogCategories());
}

TEST_F(LogDispatcherTest, CategoriesAreRegisteredOnce)
{
    EXPECT_TRUE(log.SetLogCategoryText(0x400, 46000));  // taken before the engine's table
    EXPECT_TRUE(log.RegisterLogCategories());
    EXPECT_EQ(log.GetLogCategoryTextId(0x400), 46000u);
    EXPECT_EQ(log.GetLogCategoryTextId(0x800), 45058u);
}

TEST_F(LogDispatcherTest, ClosedDispatcherDropsEverything)
{
    LogRecord& kept = NewRecord();
    LogRecord& late = NewRecord();
    AddRecorder(&kept);
    log.RegisterLogCategories();
    log.Close();
    EXPECT_TRUE(kept.destroyed);
    EXPECT_TRUE(log.IsClosed());

    EXPECT_EQ(log.AddLogSink(RecordingCallback, nullptr, 1), -1);
    // A handler offered to a closed dispatcher is deleted, as ownership
    // passes at the call.
    EXPECT_EQ(AddRecorder(&late), -1);
    EXPECT_TRUE(late.destroyed);
    EXPECT_FALSE(log.RemoveLogSink(0));
    bool on = true;
    EXPECT_FALSE(log.SetLogSinkEnabled(0, &on));
    EXPECT_FALSE(log.SetLogCategoryText(0x400, 1));
    EXPECT_EQ(log.GetLogCategoryTextId(0x400), 0u);
    EXPECT_FALSE(log.RegisterLogCategories());
    CountingSource source;
    log.Deliver({0x1}, source);
    log.LogText({0x1}, u"dropped");
    EXPECT_EQ(source.calls, 0);
    EXPECT_EQ(kept.Count(), 0u);
}

TEST_F(LogDispatcherTest, HandlersAreDeletedWithTheDispatcher)
{
    LogRecord record;
    {
        CALogDispatcher own;
        own.AddLogHandler(new RecordingHandler(&record), nullptr, 1);
        EXPECT_FALSE(record.destroyed);
    }
    EXPECT_TRUE(record.destroyed);
}

TEST(EngineLog, FreeFunctionsUseTheProcessDispatcher)
{
    LogRecord record;
    CALogDispatcher* engine = GetEngineLog();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine, GetEngineLog());
    const LogSinkFilter fileOnly[] = {{0xFF00, 0x4000}, {0, 0}};
    const int32_t index = AddLogHandler(new RecordingHandler(&record), fileOnly, 1);
    ASSERT_GE(index, 0);
    const int32_t only[] = {index, -1};
    LogText({0x4002, only, nullptr}, u"one");
    LogTextA({0x4004, only, nullptr}, "two");
    LogText({0x402, only, nullptr}, u"filtered out");
    EXPECT_EQ(record.Texts(), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_TRUE(RegisterLogCategories());
    EXPECT_EQ(GetLogCategoryTextId(0x4000), 45061u);
    EXPECT_EQ(std::u16string(GetLogCategoryText(0x4002)), u"File");
    EXPECT_TRUE(RemoveLogSink(index));
    EXPECT_TRUE(record.destroyed);
}

// Several threads log while another registers, toggles and removes a third
// sink: each message reaches each permanent sink exactly once, and both
// permanent sinks see the messages in the same order.
TEST_F(LogDispatcherTest, MessagesFromSeveralThreadsAreDeliveredOnce)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    LogRecord& first = NewRecord();
    LogRecord& second = NewRecord();
    AddRecorder(&first);
    AddRecorder(&second);

    LogRecord& transient = NewRecord();
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            const int32_t index = log.AddLogHandler(new RecordingHandler(&transient), nullptr, 1);
            bool off = false;
            log.SetLogSinkEnabled(index, &off);
            log.RemoveLogSink(index);
        }
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (i % 2 == 0) {
                    const std::string text = "t" + std::to_string(t) + " m" + std::to_string(i);
                    log.LogTextA({0x4002}, text.c_str());
                } else {
                    CAFmtArg thread, message;
                    thread.SetInt(t, 0, kFmtSigned);
                    message.SetInt(i, 0, kFmtSigned);
                    const CAFmtArg* args[] = {&thread, &message};
                    LogFormatArgsTo(&log, 0x4002, u"t%1 m%2", args, 2);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    stop = true;
    churn.join();

    const std::vector<std::u16string> a = first.Texts();
    const std::vector<std::u16string> b = second.Texts();
    ASSERT_EQ(a.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(a, b);
    std::set<std::string> seen;
    for (const std::u16string& text : a) seen.insert(Narrow(text));
    EXPECT_EQ(seen.size(), a.size());
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(seen.count("t" + std::to_string(t) + " m" + std::to_string(i)), 1u) << t << " " << i;
    }
}

}  // namespace
