#include "engine/runtime/atomics.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(AtomicCompareExchange, StoresOnlyWhenTheComparandMatches)
{
    struct Case {
        uint32_t initial;
        uint32_t value;
        uint32_t comparand;
        uint32_t expectedWord;
    };
    const Case cases[] = {
        {0, 1, 0, 1},                    // taken
        {1, 1, 0, 1},                    // already held: unchanged
        {5, 9, 4, 5},                    // comparand differs: unchanged
        {0xFFFFFFFF, 0, 0xFFFFFFFF, 0},  // full width compared
        {0x80000000, 7, 0, 0x80000000},
        {42, 42, 42, 42},
    };
    for (const Case& c : cases) {
        AtomicWord word{c.initial};
        EXPECT_EQ(AtomicCompareExchange(&word, c.value, c.comparand), c.initial)
            << c.initial << " " << c.value << " " << c.comparand;
        EXPECT_EQ(word.load(), c.expectedWord) << c.initial << " " << c.value << " " << c.comparand;
    }
}

TEST(AtomicIncrementAndExchange, AnswerNewAndPreviousValues)
{
    AtomicWord word{41};
    EXPECT_EQ(AtomicIncrement(&word), 42u);
    EXPECT_EQ(word.load(), 42u);
    word = 0xFFFFFFFF;
    EXPECT_EQ(AtomicIncrement(&word), 0u);

    EXPECT_EQ(AtomicExchange(&word, 7), 0u);
    EXPECT_EQ(AtomicExchange(&word, 0), 7u);
    EXPECT_EQ(word.load(), 0u);
}

TEST(AtomicIncrement, LosesNoIncrementUnderContention)
{
    AtomicWord word{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) AtomicIncrement(&word);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(word.load(), 400000u);
}

}  // namespace
