#include "engine/io/os_error_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OsErrorStatus, StatusByErrorClass)
{
    struct Case {
        uint32_t error;
        uint32_t status;
    } cases[] = {
        {0, 0},
        {2, 0x1E820000},
        {3, 0x1E820000},
        {55, 0x1E820000},
        {80, 0x1E810000},
        {183, 0x1E810000},
        {8, 0xA1000000},
        {112, 0x1E840000},
        {5, 0x66C20000},
        {86, 0x66C20000},
        {1219, 0x66C20000},
        {1326, 0x66C20000},
        {2202, 0x66C20000},
        {109, 0xFF0000},
        {87, 0xFF0000},
        {30, 0xFF0000},
        {0x20000001, 0xFF0000},
    };
    for (const Case& c : cases) {
        uint32_t status = 0x12345678;
        EXPECT_EQ(MapOsErrorToStatus(c.error, &status, nullptr, 0, false), c.status) << c.error;
        EXPECT_EQ(status, c.status) << c.error;
        EXPECT_EQ(MapOsErrorToStatus(c.error, nullptr, nullptr, 0, false), c.status) << c.error;
    }
}

TEST(OsErrorStatus, Texts)
{
    char16_t text[128];
    MapOsErrorToStatus(0, nullptr, text, 128, false);
    EXPECT_EQ(std::u16string(text), u"The operation completed successfully.");
    MapOsErrorToStatus(2, nullptr, text, 128, false);
    EXPECT_EQ(std::u16string(text), u"The system cannot find the file specified.");
    // A number the system has no text for: the fallback, or nothing.
    MapOsErrorToStatus(0x20000001, nullptr, text, 128, true);
    EXPECT_EQ(std::u16string(text), u"Error code 536870913");
    text[0] = u'x';
    MapOsErrorToStatus(0x20000001, nullptr, text, 128, false);
    EXPECT_EQ(text[0], 0);
    // Cut to the capacity.
    char16_t small[11];
    MapOsErrorToStatus(2, nullptr, small, 11, false);
    EXPECT_EQ(std::u16string(small), u"The system");
    MapOsErrorToStatus(0x20000001, nullptr, small, 8, true);
    EXPECT_EQ(std::u16string(small), u"Error c");
}

}  // namespace
