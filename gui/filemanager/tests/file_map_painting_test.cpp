/*
 * Checks the arithmetic that lays a file out over a grid of cells and the image painted from it,
 * pixel by pixel. A geometry is built from a widget size, a byte total and a minimum of bytes per
 * cell; an image takes it together with the file's regions, fills those in, and then lets single
 * cells be painted over with sector states. Expected colours go through the same 16-bit rounding
 * as the image before they are compared. The background colour is shared by all images, so the
 * test that changes it puts it back.
 */
#include "gui/filemanager/file_map_painting.h"

#include <gtest/gtest.h>

#include "gui/filemanager/tests/file_map_test_support.h"

namespace {

using file_map_test::Geometry;
using file_map_test::Stored;

// One region at the file's start. It is there because an image is made only when there are
// regions; the tests that use it look at cells painted later or at background.
const FileMapRegions kWholeFile{{0, 1, 0, 1}};

// Cells are 10 pixels wide and high at a pitch of 11. For 100 by 30 pixels that gives 9 columns
// and 2 rows, 18 cells at most. 104857600 / 18 rounds up to 5825423 bytes per cell, which leaves
// 5825409 for the last. 5000 bytes would need only 278 per cell, so the minimum of 512 holds: 10
// cells, the last with 5000 - 9 * 512 = 392.
TEST(FileMapGeometry, LayoutsForSizesAndTotals)
{
    struct Case {
        QSize size;
        int64_t total, minimum;
        bool valid;
        int columns, rows, used;
        int64_t perCell, lastCell;
        int64_t lastOffset;
        int lastOffsetCell;
    };
    const Case cases[] = {
        {{300, 200}, 16, 1, true, 27, 18, 16, 1, 1, 15, 15},
        {{100, 30}, 104857600, 512, true, 9, 2, 18, 5825423, 5825409, 104857599, 17},
        {{10, 10}, 1000, 1, true, 1, 1, 1, 1000, 1000, 999, 0},
        {{100, 30}, 100, 512, false, 0, 0, 0, 0, 0, 0, 0},
        {{100, 30}, 0, 1, false, 0, 0, 0, 0, 0, 0, 0},
        {{100, 30}, 5000, 512, true, 9, 2, 10, 512, 392, 4999, 9},
    };
    for (const Case& c : cases) {
        const FileMapGeometry g = Geometry(c.size, c.total, c.minimum);
        SCOPED_TRACE(c.total);
        EXPECT_EQ(g.isValid(), c.valid);
        EXPECT_EQ(g.columns(), c.columns);
        EXPECT_EQ(g.rows(), c.rows);
        EXPECT_EQ(g.cellCount(), c.used);
        EXPECT_EQ(g.bytesPerCell(), c.perCell);
        EXPECT_EQ(g.bytesInLastCell(), c.lastCell);
        EXPECT_EQ(g.cellOfOffset(0), 0);
        EXPECT_EQ(g.cellOfOffset(c.lastOffset), c.lastOffsetCell);
        EXPECT_EQ(g.cellOfOffset(c.total + 100000), c.lastOffsetCell) << "clamped";
        // A total of zero or below the minimum gives no grid. Offsets and points then map to cell
        // 0 rather than -1, so a caller has to ask isValid first.
        if (!c.valid) {
            EXPECT_EQ(g.size(), QSize(-1, -1));
            QRect r;
            EXPECT_FALSE(g.cellRect(0, &r));
            EXPECT_EQ(g.cellAt(5, 5), 0);
        }
    }
    // Hit tests: the 11-pixel pitch, outside the grid -1, clamped to the last cell.
    const FileMapGeometry g = Geometry({300, 200}, 16, 1);
    EXPECT_EQ(g.cellAt(0, 0), 0);
    // Pixel 11 is the gap before cell 1, whose rectangle starts at 12; a hit on the gap counts for
    // the cell to its right.
    EXPECT_EQ(g.cellAt(11, 0), 1);
    EXPECT_EQ(g.cellAt(10, 10), 0);
    EXPECT_EQ(g.cellAt(27 * 11, 0), -1);
    EXPECT_EQ(g.cellAt(0, 18 * 11), -1);
    // Left of or above the grid (a drag outside the widget) is no cell either.
    EXPECT_EQ(g.cellAt(-5, 5), -1);
    EXPECT_EQ(g.cellAt(5, -5), -1);
    // Negative points need a check of their own: by division alone, column -1 of row 2 would be 2
    // * 27 - 1 = 53 and be clamped to cell 15.
    EXPECT_EQ(g.cellAt(-20, 30), -1);
    EXPECT_EQ(g.cellAt(0, 11), 15) << "row 1 starts past the 16 cells used";
    QRect r;
    ASSERT_TRUE(g.cellRect(2, &r));
    // x is 2 * 11 + 1 = 23: the grid starts one pixel in from the widget's edge.
    EXPECT_EQ(r, QRect(23, 1, 10, 10));
    EXPECT_FALSE(g.cellRect(16, &r));
    EXPECT_FALSE(g.cellRect(-1, &r));
    // Size and total are not compared.
    EXPECT_EQ(Geometry({300, 200}, 16, 1), Geometry({305, 205}, 16, 1));
    // One more byte means 17 cells instead of 16, and that is what makes these two differ.
    EXPECT_NE(Geometry({300, 200}, 16, 1), Geometry({300, 200}, 17, 1));
}

TEST(FileMapImage, RegionsAreFilledToTheTenth)
{
    FileMapImage image;
    FileMapRegions none;
    image.setGeometry(Geometry({100, 30}, 5000, 512), none);
    QPixmap pixmap;
    EXPECT_FALSE(image.takePixmap(&pixmap)) << "no image before a repaint with regions";

    FileMapImage map;
    // The region covers bytes 0 to 3999. Cells 0 to 6 end at byte 3584 and are filled whole; cell
    // 7 is filled in part.
    map.setGeometry(Geometry({100, 30}, 5000, 512), {{0, 4000, 0, 0}});
    ASSERT_NE(map.image(), nullptr);
    const QImage& img = *map.image();
    EXPECT_EQ(img.format(), QImage::Format_RGB16);
    EXPECT_EQ(img.size(), QSize(100, 30));
    const QRgb plain = Stored(fileMapRegionColor(false));
    const QRgb background = Stored(fileMapBackground());
    for (int cell = 0; cell < 7; ++cell) {
        const int x = (cell % 9) * 11 + 1, y = (cell / 9) * 11 + 1;
        EXPECT_EQ(img.pixel(x, y), plain) << cell;
        EXPECT_EQ(img.pixel(x + 9, y + 9), plain) << cell;
        EXPECT_EQ(img.pixel(x + 10, y), background) << "the gap between cells keeps the background";
    }
    // Cell 7: the end byte 3999 lies at tenth 8.
    EXPECT_EQ(img.pixel(7 * 11 + 1 + 7, 5), plain);
    EXPECT_EQ(img.pixel(7 * 11 + 1 + 8, 5), background);
    EXPECT_EQ(img.pixel(1, 12), background) << "cell 9 on the next row is outside the region";
    EXPECT_TRUE(map.isChanged());
    EXPECT_TRUE(map.takePixmap(&pixmap));
    EXPECT_FALSE(map.isChanged());
    EXPECT_EQ(pixmap.size(), QSize(100, 30));

    // A region inside one cell, from tenth 3 to tenth 6, flagged.
    FileMapImage inner;
    // The region starts at 154 * 10 / 512 = tenth 3 and stops at 308 * 10 / 512 = tenth 6, so
    // columns 3, 4 and 5 are painted. The third value selects the flagged colour.
    inner.setGeometry(Geometry({100, 30}, 5000, 512), {{154, 154, 1, 0}});
    const QRgb flagged = Stored(fileMapRegionColor(true));
    const QImage& in = *inner.image();
    EXPECT_EQ(in.pixel(1 + 2, 3), background);
    EXPECT_EQ(in.pixel(1 + 3, 3), flagged);
    EXPECT_EQ(in.pixel(1 + 5, 3), flagged);
    EXPECT_EQ(in.pixel(1 + 6, 3), background);
    // An unchanged geometry does not repaint.
    inner.takePixmap(&pixmap);
    inner.setGeometry(Geometry({101, 31}, 5000, 512), kWholeFile);
    EXPECT_FALSE(inner.isChanged());
}

TEST(FileMapImage, CellsSolidMixedAndLast)
{
    FileMapImage map;
    // 18 cells of 5825423 bytes; the last holds 5825409.
    map.setGeometry(Geometry({100, 30}, 104857600, 512), kWholeFile);
    map.drawCell(0, {{kSectorOk, 3}});
    map.drawCell(1, {{kSectorBad, 1}, {kSectorOk, 5}, {kSectorOkWithRetries, 2}});
    map.drawCell(2, {});
    // Cell 99 lies past the 18 cells of the grid; the call has to be harmless.
    map.drawCell(99, {{kSectorOk, 1}});
    const QImage& img = *map.image();
    const QRgb ok = Stored(fileMapStateColor(kSectorOk));
    const QRgb bad = Stored(fileMapStateColor(kSectorBad));
    for (int y = 1; y <= 10; ++y)
        for (int x = 1; x <= 10; ++x) ASSERT_EQ(img.pixel(x, y), ok) << x << "," << y;
    // Mixed: 34, 34 and 32 pixels in the order given, row by row.
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 100; ++i) {
        const QRgb pixel = img.pixel(12 + i % 10, 1 + i / 10);
        // 34 pixels are three full rows of the cell and four pixels of the next. The third state
        // gets what is left, 100 - 68 = 32.
        const int expected = i < 34 ? 0 : (i < 68 ? 1 : 2);
        EXPECT_EQ(pixel, expected == 0 ? bad : ok) << i << " (states 4 and 5 share a colour)";
        ++counts[expected];
    }
    EXPECT_EQ(counts[0], 34);
    // Three colours: the shares 34, 34, 32 whatever the sector counts.
    map.drawCell(3, {{kSectorUnstable, 1}, {kSectorBad, 50}, {kSectorOk, 7}});
    const QImage& three = *map.image();
    const QRgb colours[3] = {Stored(fileMapStateColor(kSectorUnstable)), bad, ok};
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(three.pixel(34 + i % 10, 1 + i / 10), colours[i < 34 ? 0 : (i < 68 ? 1 : 2)]) << i;
    EXPECT_EQ(img.pixel(23, 1), Stored(fileMapBackground())) << "an empty pair list paints nothing";

    // Colours: every state, and any unknown number drawn as Bad.
    EXPECT_EQ(fileMapStateColor(kSectorNotProcessed), QColor(128, 128, 0));
    EXPECT_EQ(fileMapStateColor(kSectorSkipped), QColor(226, 226, 226));
    EXPECT_EQ(fileMapStateColor(kSectorUnstable), QColor(255, 0, 128));
    EXPECT_EQ(fileMapStateColor(kSectorBadIgnored), QColor(128, 0, 0));
    EXPECT_EQ(fileMapStateColor(12345), QColor(255, 0, 0));

    // A last cell covering 4 percent: solid paints nothing, mixed one column.
    FileMapImage small;
    // 9 * 512 + 20 bytes need a tenth cell for the last 20. That is 20 * 10 / 512 = 0 tenths of
    // its width, the case where rounding leaves nothing to fill.
    const FileMapGeometry g = Geometry({100, 30}, 512 * 9 + 20, 512);
    ASSERT_EQ(g.cellCount(), 10);
    ASSERT_EQ(g.bytesInLastCell(), 20);
    // An empty region gives the image its existence without painting a pixel, so whatever shows up
    // later comes from drawCell.
    small.setGeometry(g, {{0, 0, 0, 0}});
    const QRgb background = Stored(fileMapBackground());
    small.drawCell(9, {{kSectorOk, 1}});
    EXPECT_EQ(small.image()->pixel(1, 12), background) << "0 tenths: nothing";
    small.drawCell(9, {{kSectorOk, 1}, {kSectorBad, 1}});
    // The one column has 10 pixels, shared evenly by the two states: five of the first, then five
    // of the second.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(small.image()->pixel(1, 12 + y), y < 5 ? ok : bad) << y;
    EXPECT_EQ(small.image()->pixel(2, 12), background);
    EXPECT_EQ(small.image()->pixel(1, 1), background) << "an empty region ends where it starts: nothing";
}

TEST(FileMapImage, TheBackgroundFollowsTheWidget)
{
    // Kept so that later tests find the colour they expect. The check in between is an EXPECT,
    // which lets the restoring line run even if it fails.
    const QColor old = fileMapBackground();
    setFileMapBackground(QColor(10, 20, 30));
    FileMapImage map;
    map.setGeometry(Geometry({50, 50}, 16, 1), kWholeFile);
    // Pixel 0, 0 is outside every cell, so it shows the bare background, whatever the region
    // paints.
    EXPECT_EQ(map.image()->pixel(0, 0), Stored(QColor(10, 20, 30)));
    setFileMapBackground(old);
}

}  // namespace
