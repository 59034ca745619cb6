#include "platform/win32/proc_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/thread_api.h"

TEST(ProcMaps, ParsesMapsLines)
{
    struct Case {
        const char* line;
        bool ok;
        uint64_t start, end, offset;
        bool r, w, x;
        const char* path;
    } cases[] = {
        {"55d4c0a00000-55d4c0a21000 r-xp 00001000 08:01 1234    /usr/bin/quillmend", true, 0x55d4c0a00000,
         0x55d4c0a21000, 0x1000, true, false, true, "/usr/bin/quillmend"},
        {"7ffd1000-7ffd2000 rw-p 00000000 00:00 0                          [stack]", true, 0x7ffd1000, 0x7ffd2000, 0,
         true, true, false, "[stack]"},
        {"1000-2000 ---p 00000000 00:00 0 ", true, 0x1000, 0x2000, 0, false, false, false, ""},
        {"1000-2000 r--p 00000000 00:00 0 /path with blanks/x", true, 0x1000, 0x2000, 0, true, false, false,
         "/path with blanks/x"},
        {"2000-1000 r--p 00000000 00:00 0", false, 0, 0, 0, false, false, false, ""},
        {"zz-1000 r--p", false, 0, 0, 0, false, false, false, ""},
        {"", false, 0, 0, 0, false, false, false, ""},
    };
    for (const Case& c : cases) {
        ProcMapEntry e{};
        ASSERT_EQ(ParseProcMapLine(c.line, std::strlen(c.line), &e), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(e.start, c.start) << c.line;
        EXPECT_EQ(e.end, c.end) << c.line;
        EXPECT_EQ(e.offset, c.offset) << c.line;
        EXPECT_EQ(e.readable, c.r) << c.line;
        EXPECT_EQ(e.writable, c.w) << c.line;
        EXPECT_EQ(e.executable, c.x) << c.line;
        EXPECT_EQ(std::string(e.path), c.path) << c.line;
    }
}

TEST(ProcMaps, SeesThisProcess)
{
    int local = 0;
    EXPECT_TRUE(IsRangeReadable(reinterpret_cast<uint64_t>(&local), sizeof(local)));
    EXPECT_FALSE(IsRangeReadable(0, 16));
    EXPECT_FALSE(IsRangeReadable(UINT64_MAX - 4, 16));

    bool stackSeen = false;
    EXPECT_TRUE(EnumProcMaps(
        [](const ProcMapEntry& e, void* context) noexcept {
            if (std::strcmp(e.path, "[stack]") == 0) *static_cast<bool*>(context) = true;
            return true;
        },
        &stackSeen));
    EXPECT_TRUE(stackSeen);

    struct Found {
        DWORD self;
        bool seen;
    } found{GetCurrentThreadId(), false};
    EXPECT_TRUE(EnumProcTasks(
        [](DWORD id, void* context) noexcept {
            auto* f = static_cast<Found*>(context);
            if (id == f->self) f->seen = true;
            return true;
        },
        &found));
    EXPECT_TRUE(found.seen);
}
