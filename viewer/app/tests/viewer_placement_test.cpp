/*
 * Checks how a viewer window's position is worked out, stored in the registry and restored. The
 * work area is the screen less its taskbar, and a first run derives its window from that area. A
 * record is then filled by hand or by Capture, marked as used and saved; Load reads it back and
 * Apply puts it on a window. The tests share the registry values and the substituted screen
 * geometry, so the fixture clears both around each of its tests. Raw registry access in the
 * fixture lets a test plant malformed values and compare stored bytes without going through the
 * class under test.
 */
#include "viewer/app/viewer_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/reg_key.h"
#include "platform/frame/window_api.h"
#include "platform/win32/registry_api.h"

namespace {

// RECT is a plain struct without a comparison operator, so the four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints the edges in the order left, top, right, bottom, so the last two numbers are not a width
// and a height.
std::string Text(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Each test starts without the viewer's key and with a chosen screen.
class ViewerPlacementTest : public ::testing::Test {
protected:
    static void ClearValues()
    {
        CARegKey key;
        // Opens only an existing key, so clearing does not create one as a side effect. Without a
        // key there is nothing to delete.
        if (!key.OpenExistingW(HKEY_CURRENT_USER, kViewerKeyPath, true)) return;
        // A test that stores a value under a further name must add it here, or the value stays for
        // the tests after it.
        for (const char16_t* name :
             {u"User1WindowPlacement", u"User2WindowPlacement", u"User3WindowPlacement", u"ImageMode"}) {
            key.DeleteValueW(name);
        }
    }
    void SetUp() override
    {
        ClearValues();
        // The two rectangles differ by a band 40 high at the bottom, 1080 - 1040, which stands for
        // the taskbar.
        const RECT screen{0, 0, 1920, 1080};
        const RECT available{0, 0, 1920, 1040};
        SetScreenGeometryForTest(&screen, &available);
    }
    void TearDown() override
    {
        // The substituted geometry is not part of the fixture object and would otherwise outlast
        // the test.
        SetScreenGeometryForTest(nullptr, nullptr);
        ClearValues();
    }

    // Size and type come from the caller and are not checked, which lets a test plant a value of
    // the wrong length or kind.
    static void Store(const char16_t* name, const void* bytes, DWORD size, DWORD type)
    {
        CARegKey key;
        ASSERT_TRUE(key.OpenCreateW(HKEY_CURRENT_USER, kViewerKeyPath, true));
        ASSERT_TRUE(key.SetValueW(name, bytes, size, type));
    }

    // Returns the raw bytes, or the words "no key" or "none" when there is nothing to read.
    // Neither can be mistaken for a 44-byte placement.
    static std::string Stored(const char16_t* name)
    {
        CARegKey key;
        if (!key.OpenExistingW(HKEY_CURRENT_USER, kViewerKeyPath, false)) return "no key";
        uint8_t bytes[64];
        // Goes in as the room in the buffer and comes back as the number of bytes stored, which
        // sets the length of the result.
        DWORD size = sizeof bytes;
        if (!key.QueryValueW(name, bytes, &size)) return "none";
        return std::string(reinterpret_cast<const char*>(bytes), size);
    }
};

TEST(TaskbarAwareWorkArea, TakesTheTaskbarOffTheEdgeItsRectangleShows)
{
    const RECT desktop{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        RECT taskbar;
        RECT expected;
    };
    // The bar's shape and position decide the edge, and its thickness is taken off there. The
    // square is 100 wide and counts as a right-hand bar, so the right edge becomes 1920 - 100 =
    // 1820 although the bar lies at the left.
    const Case cases[] = {
        {"bottom, 40 high", {0, 1040, 1920, 1080}, {0, 0, 1920, 1040}},
        {"left, 60 wide", {0, 0, 60, 1080}, {60, 0, 1920, 1080}},
        {"top, 30 high", {0, 0, 1920, 30}, {0, 30, 1920, 1080}},
        {"right, 50 wide", {1870, 0, 1920, 1080}, {0, 0, 1870, 1080}},
        // A square at the origin counts as a right-hand bar.
        {"square at the origin", {0, 0, 100, 100}, {0, 0, 1820, 1080}},
        // A bar as large as the desktop leaves nothing: the whole desktop.
        {"covers everything", {0, 1080, 1920, 2160}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        const RECT got = TaskbarAwareWorkArea(desktop, &c.taskbar);
        EXPECT_TRUE(SameRect(got, c.expected)) << c.what << ": " << Text(got);
    }
    // Without a taskbar rectangle the desktop comes back whole.
    EXPECT_TRUE(SameRect(TaskbarAwareWorkArea(desktop, nullptr), desktop));
}

TEST_F(ViewerPlacementTest, TheWorkAreaFollowsTheScreensTaskbarBand)
{
    RECT area;
    ASSERT_TRUE(GetTaskbarAwareWorkArea(&area));
    EXPECT_TRUE(SameRect(area, RECT{0, 0, 1920, 1040})) << Text(area);
    const RECT screen{0, 0, 1920, 1080};
    // The available area now starts at 60, so the missing band is a bar 60 wide on the left.
    const RECT leftBar{60, 0, 1920, 1080};
    SetScreenGeometryForTest(&screen, &leftBar);
    ASSERT_TRUE(GetTaskbarAwareWorkArea(&area));
    EXPECT_EQ(area.left, 60);
    SetScreenGeometryForTest(&screen, &screen);
    ASSERT_TRUE(GetTaskbarAwareWorkArea(&area));
    EXPECT_TRUE(SameRect(area, screen)) << "no taskbar: " << Text(area);
}

TEST_F(ViewerPlacementTest, TheFirstRunGivesThreeFifthsOfTheWorkAreaCentred)
{
    CViewerPlacement record;
    // False means only that nothing was read; the record still holds a usable default placement,
    // which the checks below examine.
    EXPECT_FALSE(record.Load(kViewerKeyPath, kMediaViewerPrefix, HKEY_CURRENT_USER)) << "nothing stored";
    const WINDOWPLACEMENT& p = record.Placement();
    EXPECT_EQ(p.length, 44u);
    EXPECT_EQ(p.showCmd, unsigned(SW_SHOWNORMAL));
    // 1920 x 1040: fifths 384 and 208.
    EXPECT_TRUE(SameRect(p.rcNormalPosition, RECT{384, 208, 1536, 832})) << Text(p.rcNormalPosition);

    QWidget frame;
    record.Apply(&frame, SW_SHOW);
    EXPECT_TRUE(frame.isVisible());
    // The edges become a size: 1536 - 384 = 1152 wide and 832 - 208 = 624 high, three fifths of
    // each side with one fifth left on either side.
    EXPECT_EQ(frame.geometry(), QRect(384, 208, 1152, 624));
}

TEST_F(ViewerPlacementTest, StoredBytesAreTheWindowPlacementLayout)
{
    // Negative numbers and numbers above 255 are used on purpose, as they show the sign and the
    // byte order that small positive ones would hide.
    CViewerPlacement record;
    record.Placement().flags = 2;
    record.Placement().showCmd = SW_SHOWMAXIMIZED;
    record.Placement().ptMinPosition = POINT{-1, -2};
    record.Placement().ptMaxPosition = POINT{3, 4};
    record.Placement().rcNormalPosition = RECT{-10, 20, 300, 400};
    uint8_t bytes[44];
    CViewerPlacement::Encode(record.Placement(), bytes);
    // Eleven 32-bit fields, low byte first: length, flags, showCmd, two points and the rectangle.
    // So -10 is F6 FF FF FF, and 300, which is 0x012C, is 2C 01 00 00. Values already stored rely
    // on this layout.
    const uint8_t expected[44] = {44,   0,    0,    0,    2,    0, 0,    0, 3, 0, 0,    0, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0,    0, 0, 4, 0,    0, 0,    0xF6, 0xFF,
                                  0xFF, 0xFF, 20,   0,    0,    0, 0x2C, 1, 0, 0, 0x90, 1, 0,    0};
    EXPECT_EQ(std::memcmp(bytes, expected, 44), 0);
    // Save writes nothing for a record that was not marked, and the check below would then find no
    // value.
    record.MarkUsed();
    ASSERT_TRUE(record.Save(kViewerKeyPath, kDocumentViewerPrefix, HKEY_CURRENT_USER));
    EXPECT_EQ(Stored(u"User3WindowPlacement"), std::string(reinterpret_cast<const char*>(expected), 44));
    // No image mode was set, so none is written.
    EXPECT_EQ(Stored(u"ImageMode"), "none");
}

TEST_F(ViewerPlacementTest, LoadTakesOnlyValuesThatFitAndHaveTheirType)
{
    CViewerPlacement source;
    source.Placement().rcNormalPosition = RECT{11, 22, 333, 444};
    uint8_t good[44];
    CViewerPlacement::Encode(source.Placement(), good);
    // Begins with a complete valid record, so a Load that simply cut the value to 44 bytes would
    // yield the good rectangle and fail this case.
    uint8_t tooLong[50] = {};
    std::memcpy(tooLong, good, 44);
    const uint32_t mode = 32830;

    struct Case {
        const char* what;
        const void* bytes;
        DWORD size;
        DWORD type;
        bool loads;
    };
    const Case cases[] = {
        {"44 bytes, binary", good, 44, REG_BINARY, true},
        {"50 bytes", tooLong, 50, REG_BINARY, false},
        {"a DWORD", &mode, 4, REG_DWORD, false},
    };
    for (const Case& c : cases) {
        Store(u"User1WindowPlacement", c.bytes, c.size, c.type);
        CViewerPlacement record;
        // A fresh record has a default rectangle of its own. A rejected value must leave it
        // untouched, not half overwritten.
        const RECT before = record.Placement().rcNormalPosition;
        EXPECT_EQ(record.Load(kViewerKeyPath, kMediaViewerPrefix, HKEY_CURRENT_USER), c.loads) << c.what;
        EXPECT_TRUE(SameRect(record.Placement().rcNormalPosition, c.loads ? RECT{11, 22, 333, 444} : before))
            << c.what << ": " << Text(record.Placement().rcNormalPosition);
    }

    // The image viewer's result is that of its mode.
    Store(u"User2WindowPlacement", good, 44, REG_BINARY);
    CViewerPlacement image;
    EXPECT_FALSE(image.Load(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER)) << "no ImageMode yet";
    // The placement was loaded although Load returned false, so for the image viewer false does
    // not mean that the record is unchanged.
    EXPECT_EQ(image.Placement().rcNormalPosition.left, 11);
    Store(u"ImageMode", &mode, 4, REG_DWORD);
    EXPECT_TRUE(image.Load(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER));
    EXPECT_EQ(image.GetImageMode(), 32830u);
}

TEST_F(ViewerPlacementTest, UnusedRecordsAndModeNotStoredLeaveTheirValues)
{
    uint8_t old[44];
    CViewerPlacement previous;
    previous.Placement().rcNormalPosition = RECT{1, 2, 3, 4};
    CViewerPlacement::Encode(previous.Placement(), old);
    Store(u"User2WindowPlacement", old, 44, REG_BINARY);
    const uint32_t storedMode = 32830;
    Store(u"ImageMode", &storedMode, 4, REG_DWORD);

    // A viewer that showed nothing: Save succeeds and writes nothing.
    QWidget frame;
    frame.setGeometry(100, 100, 500, 400);
    CViewerPlacement unused;
    // Capture alone does not count as use. The record now differs from the stored one, so a write
    // would show.
    unused.Capture(&frame);
    unused.SetImageMode(32831);
    EXPECT_TRUE(unused.Save(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER));
    EXPECT_EQ(Stored(u"User2WindowPlacement"), std::string(reinterpret_cast<const char*>(old), 44));

    // The image viewer leaves its mode at 0 for 32829: "ImageMode" stays.
    CViewerPlacement used;
    used.Capture(&frame);
    used.MarkUsed();
    const uint32_t current = kImageModeNotStored;
    // The condition is false here, so the mode becomes 0. Save takes 0 as no mode to write, and
    // the stored 32830 survives while the placement is replaced.
    used.SetImageMode(current != kImageModeNotStored ? current : 0);
    EXPECT_TRUE(used.Save(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER));
    uint32_t readMode = 0;
    std::memcpy(&readMode, Stored(u"ImageMode").data(), 4);
    EXPECT_EQ(readMode, storedMode);
    CViewerPlacement reread;
    reread.Load(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER);
    // The window was set as position and size, the record keeps edges: 100 + 500 = 600 and 100 +
    // 400 = 500.
    EXPECT_TRUE(SameRect(reread.Placement().rcNormalPosition, RECT{100, 100, 600, 500}))
        << Text(reread.Placement().rcNormalPosition);
}

// What one process stores the next one reads: a child process stores, this
// one reads the registry file it left.
TEST_F(ViewerPlacementTest, WhatOneProcessStoresTheNextReads)
{
    const char* hive = std::getenv("QM_REGISTRY_HKCU_DIR");
    ASSERT_NE(hive, nullptr);
    // Copied before the child starts, so that the child can be pointed at the very registry folder
    // this process reads. The child ends with _Exit, which skips destructors and exit handlers,
    // and its Save result is not checked: a failed write shows up only in the Load below.
    const std::string parentHive = hive;
    EXPECT_EXIT(
        {
            setenv("QM_REGISTRY_HKCU_DIR", parentHive.c_str(), 1);
            DropRegistryStateForTest();
            QWidget frame;
            frame.setGeometry(70, 80, 640, 480);
            CViewerPlacement record;
            record.Capture(&frame);
            record.MarkUsed();
            record.SetImageMode(32832);
            record.Save(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Registry contents this process already holds in memory would hide what the child wrote to
    // the file.
    DropRegistryStateForTest();
    CViewerPlacement next;
    EXPECT_TRUE(next.Load(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER));
    // From the child's window at 70, 80 with size 640 x 480: 70 + 640 = 710 and 80 + 480 = 560.
    EXPECT_TRUE(SameRect(next.Placement().rcNormalPosition, RECT{70, 80, 710, 560}))
        << Text(next.Placement().rcNormalPosition);
    EXPECT_EQ(next.GetImageMode(), 32832u);
}

}  // namespace
