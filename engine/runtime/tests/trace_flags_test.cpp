#include "engine/runtime/trace_flags.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceFlags, StoresMaskedValueWithBit2FollowingBit0)
{
    const struct {
        uint8_t value;
        uint8_t stored;
    } cases[] = {{1, 5}, {4, 0}, {0xFF, 0x0F}, {0x0A, 0x0A}, {0, 0}, {0x08, 0x08}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetTraceFlags(c.value), c.stored) << int(c.value);
        EXPECT_EQ(GetTraceFlags(), c.stored);
    }
    SetTraceFlags(0);
}

TEST(TraceFlags, ReadModifyWriteSwitchesDetailsOnAndOff)
{
    SetTraceFlags(0x02);
    SetTraceFlags(GetTraceFlags() | 1);
    EXPECT_EQ(GetTraceFlags(), 0x07);
    SetTraceFlags(GetTraceFlags() & ~1);
    EXPECT_EQ(GetTraceFlags(), 0x02);
    SetTraceFlags(0);
}

}  // namespace
