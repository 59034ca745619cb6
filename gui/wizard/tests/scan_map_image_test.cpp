/*
 * Checks how a drive's bytes are divided among a grid of square cells, and how those cells are
 * drawn into an image. A geometry is computed from a widget size, a byte count and a smallest cell
 * size; the image takes it along with a list of regions. Single cells are repainted later without
 * a geometry being passed, so the regions have to be painted first. A slot is 11 pixels each way:
 * 10 drawn and one left as a gap. Drawing is checked by reading pixels back and comparing colours.
 */
#include "gui/wizard/scan_map_image.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include "gui/app/gui_constants.h"

namespace {

using scanview2::CScanGeometry;
using scanview2::CScanMapImage;

// Also used for input that gives no grid: nothing is asserted here, so the caller has to look at
// isValid().
CScanGeometry Grid(int w, int h, int64_t total, int64_t minimum)
{
    CScanGeometry g;
    g.compute(QSize(w, h), total, minimum, true);
    return g;
}

TEST(ScanGeometry, GridsOfWidgetAndDriveSizes)
{
    struct Case {
        int w, h;
        int64_t total, minimum;
        int columns, rows, cells;
        int64_t cellBytes, lastBytes;
    };
    // Slots are the widget size divided by 11, at least one each way. Bytes a cell are total /
    // slots, rounded up to a multiple of the minimum, and the cells are as many as the total then
    // fills. For 45 x 12 and 7 bytes: 4 x 1 slots, 7 / 4 becomes 2 bytes, so 4 cells, the last
    // holding 1 byte.
    const Case cases[] = {
        {300, 200, 16, 1, 27, 18, 16, 1, 1},
        // Cells of whole sectors: 5825423 bytes a cell would fit, 11378 sectors do.
        {100, 30, 104857600, 512, 9, 2, 18, 5825536, 5823488},
        {20, 5, 1000, 512, 1, 1, 1, 1024, 1000},              // narrower than two slots: one column and row
        {300, 200, 550, 512, 27, 18, 2, 512, 38},             // a file smaller than two sectors: one a cell
        {1000, 450, 2764800, 512, 90, 40, 2700, 1024, 1024},  // one and a half sectors a cell become two
        {45, 12, 7, 1, 4, 1, 4, 2, 1},
    };
    for (const Case& c : cases) {
        const CScanGeometry g = Grid(c.w, c.h, c.total, c.minimum);
        ASSERT_TRUE(g.isValid()) << c.w;
        EXPECT_EQ(g.columns(), c.columns) << c.w;
        EXPECT_EQ(g.rows(), c.rows) << c.w;
        EXPECT_EQ(g.cellCount(), c.cells) << c.w;
        EXPECT_EQ(g.bytesPerCell(), c.cellBytes) << c.w;
        EXPECT_EQ(g.bytesInLastCell(), c.lastBytes) << c.w;
        EXPECT_EQ(g.cellOfOffset(0), 0);
        EXPECT_EQ(g.cellOfOffset(c.total - 1), c.cells - 1);
        EXPECT_EQ(g.cellOfOffset(c.total + 100), c.cells - 1) << "clamped";
    }
    EXPECT_EQ(Grid(300, 200, 16, 1).cellOfOffset(15), 15);
    // No grid comes from a total below the minimum, an empty drive or a minimum of zero.
    for (const CScanGeometry& g : {Grid(300, 200, 100, 512), Grid(300, 200, 0, 512), Grid(300, 200, 100, 0)}) {
        EXPECT_FALSE(g.isValid());
        EXPECT_EQ(g.cellCount(), 0);
        EXPECT_EQ(g.size(), QSize());
        QRect r;
        EXPECT_FALSE(g.cellRect(0, &r));
        // Without a grid the answer is 0, not the -1 of a point outside one, so a result of 0 does
        // not prove that cell 0 exists.
        EXPECT_EQ(g.cellAt(5, 5), 0);
    }
}

TEST(ScanGeometry, PointsRectanglesAndEquality)
{
    const CScanGeometry g = Grid(300, 200, 16, 1);  // 27 columns, 16 cells in the first row
    EXPECT_EQ(g.cellAt(0, 0), 0);
    EXPECT_EQ(g.cellAt(11 * 5 + 3, 4), 5);
    EXPECT_EQ(g.cellAt(11 * 20, 3), 15) << "a free slot gives the last cell";
    EXPECT_EQ(g.cellAt(11 * 3, 11 * 4), 15) << "a free row too";
    // Slots end at x = 297 and y = 198. The strip left over in a 300 x 200 widget belongs to no
    // cell, unlike the free slots inside the grid.
    EXPECT_EQ(g.cellAt(27 * 11, 0), -1);
    EXPECT_EQ(g.cellAt(0, 18 * 11), -1);
    QRect r;
    ASSERT_TRUE(g.cellRect(2, &r));
    // Cell 2 starts one pixel into its slot: 2 * 11 + 1 = 23.
    EXPECT_EQ(r, QRect(23, 1, 10, 10));
    EXPECT_FALSE(g.cellRect(16, &r));
    EXPECT_FALSE(g.cellRect(-1, &r));
    // Equal grids whatever the size they came from and the drive size.
    EXPECT_EQ(Grid(300, 200, 16, 1), Grid(305, 205, 16, 1));
    // One byte more makes 17 cells instead of 16; that, not the drive size itself, makes the grids
    // differ.
    EXPECT_NE(Grid(300, 200, 16, 1), Grid(300, 200, 17, 1));
    EXPECT_NE(Grid(300, 200, 16, 1), CScanGeometry());
}

TEST(ScanGeometry, TenthsAreTheNearest)
{
    const CScanGeometry g = Grid(100, 30, 18 * 20, 1);  // 20 bytes a cell
    ASSERT_EQ(g.bytesPerCell(), 20);
    struct Case {
        int64_t position;
        int cell;
        int64_t tenth;
    };
    // A tenth is 2 bytes here, so odd positions fall halfway and round up: 29 is 9 bytes into cell
    // 1, 4.5 tenths, giving 5. The result can be 10, the cell's right edge, as for 19.
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{6, 0, 3}, Case{19, 0, 10}, Case{20, 1, 0}, Case{29, 1, 5},
                         Case{359, 17, 10}})
        EXPECT_EQ(g.tenthsBefore(c.position, c.cell), c.tenth) << c.position;
}

// Which of the 10 pixel columns of a cell hold the colour, as a string of
// '#' and '.' along the cell's top row.
std::string Columns(const QImage& image, const CScanGeometry& g, int cell, const QColor& colour)
{
    QRect r;
    if (!g.cellRect(cell, &r)) return "?";
    // RGB16 keeps fewer bits a channel than QColor, so the colour goes through a pixel of the same
    // format first; compared directly, a correctly painted cell could fail to match.
    QImage probe(1, 1, QImage::Format_RGB16);
    probe.setPixel(0, 0, colour.rgb());
    std::string s;
    for (int x = r.left(); x <= r.right(); ++x) s += image.pixel(x, r.top()) == probe.pixel(0, 0) ? '#' : '.';
    return s;
}

TEST(ScanMapImage, RegionsPaintTheTenthsTheyCover)
{
    const CScanGeometry g = Grid(100, 30, 18 * 20, 1);
    const QColor used = gui_constants::scanUnrecognizedColour();
    const QColor unused = gui_constants::scanVacantColour();
    CScanMapImage image;
    EXPECT_TRUE(image.isDirty());
    image.paintRegions(g, {});
    EXPECT_EQ(image.image(), nullptr) << "an empty list changes nothing";
    // Fields are start, length, scanned, selected. Both ends of a region round to tenths: bytes 6
    // to 12 run from tenth 3 to tenth 6, which fills pixel columns 3, 4 and 5.
    image.paintRegions(g, {{6, 6, true, false},      // 30 % to 60 % of cell 0
                           {39, 1, true, false},     // the last tenth of cell 1: f = 10
                           {40, 40, false, false},   // cells 2 and 3, ending on a boundary
                           {100, 50, false, true},   // cells 5 to 7, half into 7: chosen, not yet scanned
                           {200, 40, true, true}});  // cells 10 and 11: chosen and scanned
    ASSERT_NE(image.image(), nullptr);
    const QImage& img = *image.image();
    EXPECT_EQ(img.format(), QImage::Format_RGB16);
    // The image has the full widget size, not the 99 x 22 pixels that the 9 x 2 slots take up.
    EXPECT_EQ(img.size(), QSize(100, 30));
    EXPECT_EQ(Columns(img, g, 0, used), "...###....");
    EXPECT_EQ(Columns(img, g, 1, used), "..........");
    EXPECT_EQ(Columns(img, g, 1, gui_constants::scanBackground()), "##########");
    EXPECT_EQ(Columns(img, g, 2, unused), "##########");
    EXPECT_EQ(Columns(img, g, 3, unused), "##########");
    // A range waiting for a running scan looks unscanned.
    EXPECT_EQ(Columns(img, g, 5, unused), "##########");
    EXPECT_EQ(Columns(img, g, 6, unused), "##########");
    EXPECT_EQ(Columns(img, g, 7, unused), "#####.....");
    EXPECT_EQ(Columns(img, g, 10, used), "##########");
    EXPECT_EQ(Columns(img, g, 11, used), "##########");
    QPixmap pixmap;
    image.copyTo(pixmap);
    EXPECT_FALSE(image.isDirty());
    EXPECT_EQ(pixmap.size(), QSize(100, 30));
    // The same pointer afterwards shows that an empty list neither replaces an existing image nor
    // marks it for another copy.
    const QImage* before = image.image();
    image.paintRegions(g, {});
    EXPECT_EQ(image.image(), before);
    EXPECT_FALSE(image.isDirty());
}

TEST(ScanMapImage, CellsShareTheirPixelsAmongGroups)
{
    const CScanGeometry g = Grid(100, 30, 18 * 20, 1);
    CScanMapImage image;
    image.paintRegions(g, {{0, 360, false, false}});
    QPixmap pixmap;
    image.copyTo(pixmap);
    const uint32_t a = 0x4E540009, b = 0x4E54000A, c = 0x46410001;
    // The second number of each pair does not weigh the shares: 5, 1 and 2 still give near equal
    // parts of the 100 pixels, 34, 34 and 32.
    image.paintCell(4, {{a, 5}, {b, 1}, {c, 2}});
    EXPECT_TRUE(image.isDirty());
    QImage probe(3, 1, QImage::Format_RGB16);
    probe.setPixel(0, 0, gui_constants::scanGroupColour(a).rgb());
    probe.setPixel(1, 0, gui_constants::scanGroupColour(b).rgb());
    probe.setPixel(2, 0, gui_constants::scanGroupColour(c).rgb());
    QRect r;
    ASSERT_TRUE(g.cellRect(4, &r));
    int counts[3] = {0, 0, 0};
    // Pixels are visited row by row, and the group index may never fall: each group fills one run
    // from the top left on, which can end in the middle of a row.
    int order = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            for (int k = 0; k < 3; ++k)
                if (image.image()->pixel(x, y) == probe.pixel(k, 0)) {
                    ++counts[k];
                    EXPECT_GE(k, order) << "groups in list order";
                    order = k;
                }
    EXPECT_EQ(counts[0], 34);
    EXPECT_EQ(counts[1], 34);
    EXPECT_EQ(counts[2], 32);
    EXPECT_NE(image.image()->pixel(r.left(), r.bottom() + 1), probe.pixel(2, 0)) << "the gap row stays";
    // The grid has cells 0 to 17. This call and the empty list below only have to return; no pixel
    // is checked after them.
    image.paintCell(18, {{a, 1}});  // no such cell
    image.paintCell(3, {});
}

TEST(ScanMapImage, TheLastCellDrawsItsShareOfBytes)
{
    // 486 cells of 100 bytes with a last cell of 1 byte: under 5 %.
    const CScanGeometry g = Grid(300, 200, 48501, 1);
    // 48501 bytes over 486 slots round up to 100 a cell; 485 full cells leave 1 byte.
    ASSERT_EQ(g.bytesInLastCell(), 1);
    const QColor one = gui_constants::scanGroupColour(0x4E540009);
    const QColor two = gui_constants::scanGroupColour(0x4E54000A);
    CScanMapImage image;
    image.paintRegions(g, {{0, 48501, false, false}});
    image.paintCell(485, {{0x4E540009, 1}});
    EXPECT_EQ(Columns(*image.image(), g, 485, one), "..........") << "one group draws nothing";
    image.paintCell(485, {{0x4E54000A, 1}, {0x4E540009, 1}});
    // The two groups share that single column, and Columns() reads only the top row, so the first
    // group of the list is the one seen.
    EXPECT_EQ(Columns(*image.image(), g, 485, two), "#.........") << "several draw one column";
    // 18 cells of 98 bytes, the last of 84 bytes: nine columns.
    const CScanGeometry most = Grid(100, 30, 1750, 1);
    ASSERT_EQ(most.bytesInLastCell(), 84);
    // The same image object takes on the new grid and size here; cell 17 below is counted in this
    // grid. Its 84 of 98 bytes are 8.57 tenths, rounded to 9 columns.
    image.paintRegions(most, {{0, 1750, false, false}});
    image.paintCell(17, {{0x4E540009, 1}});
    EXPECT_EQ(Columns(*image.image(), most, 17, one), "#########.");
}

}  // namespace
