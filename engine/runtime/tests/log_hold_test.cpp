#include "engine/runtime/log_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/tests/log_dispatcher_test_sink.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Work split over threads, each with its own hold and two phases, gives
// the log one thread doing all of it gives, once the holds are delivered
// phase by phase in the order of the work; no message reaches a sink
// before its delivery, and the types, the ANSI texts and the sink lists
// come through as logged.
TEST(LogHold, SharesDeliveredPartByPartGiveTheLogOfOneThread)
{
    constexpr int kShares = 3;
    const auto work = [](CALogDispatcher& log, int share) {
        for (int i = 0; i < 2; ++i) {
            const std::string text = "check " + std::to_string(share) + "." + std::to_string(i);
            log.LogTextA({0x8004}, text.c_str());
        }
        MarkLogHold();
        for (int i = 0; i < 3; ++i) log.LogText({0x8001}, Wide("file " + std::to_string(share * 3 + i)).c_str());
    };
    LogRecord alone, split, excluded;
    {
        CALogDispatcher log;
        log.AddLogHandler(new RecordingHandler(&alone), nullptr, 1);
        // One thread's run of all shares, checks first: the order the split
        // run must give.
        for (int share = 0; share < kShares; ++share) {
            for (int i = 0; i < 2; ++i)
                log.LogTextA({0x8004}, ("check " + std::to_string(share) + "." + std::to_string(i)).c_str());
        }
        for (int share = 0; share < kShares; ++share)
            for (int i = 0; i < 3; ++i) log.LogText({0x8001}, Wide("file " + std::to_string(share * 3 + i)).c_str());
    }
    {
        CALogDispatcher log;
        log.AddLogHandler(new RecordingHandler(&split), nullptr, 1);
        log.AddLogHandler(new RecordingHandler(&excluded), nullptr, 1);
        CLogHold holds[kShares];
        std::vector<std::thread> threads;
        // The last share runs first, so that arrival order is not the order.
        for (int share = kShares; share-- > 0;)
            threads.emplace_back([&, share] {
                ScopedLogHold hold(&holds[share]);
                work(log, share);
                const int32_t exclude[] = {1, -1};
                log.LogText({0x8002, nullptr, exclude}, Wide("end " + std::to_string(share)).c_str());
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(split.Count(), 0u);
        for (const CLogHold& hold : holds) EXPECT_EQ(hold.PartCount(), 2u);
        for (uint32_t part = 0; part < 2; ++part)
            for (CLogHold& hold : holds) hold.DeliverPart(part);
        for (CLogHold& hold : holds) hold.Clear();
    }
    std::vector<std::u16string> expected = alone.Texts();
    for (int share = 0; share < kShares; ++share)
        expected.insert(expected.begin() + 6 + (share + 1) * 3 + share, Wide("end " + std::to_string(share)));
    EXPECT_EQ(split.Texts(), expected);
    ASSERT_EQ(split.messages.size(), expected.size());
    EXPECT_EQ(split.messages[0].type, 0x8004u);
    EXPECT_EQ(split.messages[6].type, 0x8001u);
    // The excluded sink saw everything but the lines that excluded it.
    EXPECT_EQ(excluded.Count(), expected.size() - kShares);
}

// Without a hold, or once its scope ends, messages are delivered at once;
// scopes nest; Deliver empties the hold.
TEST(LogHold, ScopesNestAndEndedScopesDeliverAtOnce)
{
    LogRecord record;
    CALogDispatcher log;
    log.AddLogHandler(new RecordingHandler(&record), nullptr, 1);
    CLogHold outer, inner;
    EXPECT_EQ(outer.PartCount(), 0u);
    {
        ScopedLogHold a(&outer);
        log.LogText({0x8001}, u"outer 1");
        {
            ScopedLogHold b(&inner);
            EXPECT_EQ(CurrentLogHold(), &inner);
            log.LogText({0x8001}, u"inner");
            {
                ScopedLogHold none(nullptr);
                log.LogText({0x8001}, u"direct");
            }
        }
        log.LogText({0x8001}, u"outer 2");
    }
    EXPECT_EQ(CurrentLogHold(), nullptr);
    log.LogText({0x8001}, u"after");
    EXPECT_EQ(record.Texts(), (std::vector<std::u16string>{u"direct", u"after"}));
    outer.Deliver();
    inner.Deliver();
    EXPECT_EQ(outer.PartCount(), 0u);
    EXPECT_EQ(record.Texts(), (std::vector<std::u16string>{u"direct", u"after", u"outer 1", u"outer 2", u"inner"}));
}

}  // namespace
