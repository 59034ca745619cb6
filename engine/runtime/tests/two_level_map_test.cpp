#include "engine/runtime/two_level_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ItemRecord {
    std::string label;
    int* widget;
};

TEST(TwoLevelMap, LookupGoesFromObjectThroughIdToTheRecordPointer)
{
    CTTwoLevelMap<&ItemRecord::widget> map(17, 17);
    int objectA = 0, objectB = 0, objectC = 0;
    int widgetA = 0;

    map.Objects().Set(&objectA, 0x100000001ull);
    map.Objects().Set(&objectB, 0x200000002ull);  // an id without a record
    map.Records().Set(0x100000001ull, ItemRecord{"a", &widgetA});
    map.Records().Set(0x300000003ull, ItemRecord{"orphan", nullptr});

    const struct {
        const void* object;
        int* expected;
    } cases[] = {
        {&objectA, &widgetA},
        {&objectB, decltype(map)::Missing()},
        {&objectC, decltype(map)::Missing()},
        {nullptr, decltype(map)::Missing()},
    };
    for (const auto& c : cases) EXPECT_EQ(map.Lookup(c.object), c.expected);
    EXPECT_EQ(reinterpret_cast<intptr_t>(decltype(map)::Missing()), -1);

    map.Records().Remove(0x100000001ull);
    EXPECT_EQ(map.Lookup(&objectA), decltype(map)::Missing());
}

}  // namespace
