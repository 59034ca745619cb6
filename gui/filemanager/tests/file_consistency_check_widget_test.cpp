/*
 * Tests the sector map widget by rendering it and comparing pixels, tool tips and signals with a
 * known layout of sectors. The fixture links three parts: a recorded I/O says how each sector
 * reads, a check task writes the states into shared data, and the widget's model paints that data.
 * A typical test calls Make, sets io->kinds, runs Check and then Finish, and only then looks at
 * the image. The page start is changed directly in the shared data, under its mutex. Expected
 * cells follow from the geometry: the default 300 by 200 pixels give 27 columns by 18 rows, or 486
 * cells.
 */
#include "gui/filemanager/file_consistency_check_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <vector>

#include "gui/filemanager/file_consistency_model.h"
#include "gui/filemanager/file_consistency_side_widget.h"
#include "gui/filemanager/file_consistency_task.h"
#include "gui/filemanager/tests/recorded_io.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/queued_signal_counter.h"

namespace {

using filemap_testing::RecordedIo;

constexpr int64_t kSector = 512;

// Gives a colour as it reads back from a 16-bit image, which keeps only 5 or 6 bits a channel. A
// red of 200 comes back as 206, so comparing a pixel with the unrounded colour would fail.
QRgb Stored(const QColor& color)
{
    QImage one(1, 1, QImage::Format_RGB16);
    one.fill(color);
    return one.pixel(0, 0);
}

// The centre pixel of a cell of the grid.
QPoint CellCentre(const FileMapGeometry& g, int cell)
{
    QRect rect;
    g.cellRect(cell, &rect);
    // Cells are 10 by 10 pixels at a pitch of 11, so this point lies well inside the cell, clear
    // of the grid line and of the hover frame.
    return rect.topLeft() + QPoint(5, 5);
}

// A sector map of a file of `sectors` sectors, optionally filled by a check
// over a recorded I/O, shown as a finished result once the model has painted
// its last pass.
class SectorMapTest : public ::testing::Test {
protected:
    // Objects given to deleteLater go only when such events are delivered; without an event loop
    // between tests they would pile up.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // May be called repeatedly in one test: data, widget and I/O are all replaced, so zoom level
    // and page start begin afresh. Signal spies must therefore be created after it.
    void Make(int64_t bytes, QSize size = {300, 200})
    {
        data = std::make_shared<CFileConsistencyData>();
        {
            QMutexLocker lock(&data->mutex());
            data->fileSize = bytes;
            data->sectorSize = kSector;
        }
        map = std::make_unique<CFileConsistencyCheckWidget>();
        map->resize(size);
        // Must come before setSource, because Source reads the size from io.
        io = RecordedIo::Make(bytes, kSector);
        // A running source makes the model, so its signals can be watched
        // before the finished result is painted.
        map->setSource(1, Source(1), true);
    }
    // An id of 1 stands for a running check and -1 for a finished one. The single region spans the
    // whole I/O, and the data is shared, so what Check writes is what the map shows.
    FileMapSource Source(int64_t runningId)
    {
        FileMapSource source;
        source.fileId = runningId;
        source.regions = {{0, io->GetSize(), 0, 1}};
        source.data = data;
        return source;
    }
    // Runs a real check task over the recorded I/O and returns its result, which the tests expect
    // to be 0. With windowMode the check covers the page's window instead of the whole file. It
    // does not paint: Finish has to follow.
    int Check(bool windowMode)
    {
        smart_ptr<CFileConsistencyTask> task;
        task.adopt(new CFileConsistencyTask(0, kSector, io.get(), QStringLiteral("f.bin"), data, nullptr, windowMode));
        return engine_disk::RunTask(task.get());
    }
    // Shows the data as a finished result and waits for the model's last pass.
    void Finish()
    {
        // Connected before setSource starts the pass, so that an early updateFinished is not
        // missed.
        qm_testing::QueuedSignalCounter finished(map->model(), &CFileConsistencyModel::updateFinished);
        map->setSource(1, Source(-1), true);
        // A fatal assertion here leaves only Finish, not the calling test, which then goes on with
        // the map as it is.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));
        QCoreApplication::processEvents();
    }
    QImage Shown() { return map->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb CellColour(const QImage& image, int cell)
    {
        // Alpha is forced to opaque here and in StateColour, so only the colour channels are
        // compared.
        return image.pixel(CellCentre(map->mapGeometry(), cell)) | 0xff000000u;
    }
    QRgb StateColour(SectorState state) { return Stored(fileMapStateColor(state)) | 0xff000000u; }

    // Members are destroyed in reverse order, so the widget goes before the I/O and the data it
    // shows.
    FileConsistencyDataPtr data;
    filemap_testing::RecordedIoPtr io;
    std::unique_ptr<CFileConsistencyCheckWidget> map;
};

TEST_F(SectorMapTest, RecordedSectorsShowWhereTheyLieInWholeFileMode)
{
    Make(64 * kSector);
    // Keys are sector numbers; sectors not listed read as Ok. The second entry's kind, 8, is the
    // one expected to show as kSectorUnstable.
    io->kinds = {{5, kIoRegionReadOnRetry}, {8, 8}, {16, kIoRegionUnreadable}, {17, kIoRegionUnreadableFilled}};
    ASSERT_EQ(Check(false), 0);
    Finish();
    ASSERT_EQ(map->mapGeometry().cellCount(), 64) << "one sector per cell";
    EXPECT_TRUE(map->needsSectorDetail());
    const QImage shown = Shown();
    // Cells 7 and 18 are plain neighbours of special sectors and show that no state spills over; 0
    // and 63 check both ends of the map.
    const struct {
        int cell;
        SectorState state;
    } cases[] = {{0, kSectorOk},   {5, kSectorOkWithRetries}, {7, kSectorOk},  {8, kSectorUnstable},
                 {16, kSectorBad}, {17, kSectorBadIgnored},   {18, kSectorOk}, {63, kSectorOk}};
    for (const auto& c : cases) EXPECT_EQ(CellColour(shown, c.cell), StateColour(c.state)) << "cell " << c.cell;
    // Ok and Ok With Retries share a colour; the tool tip tells them apart.
    EXPECT_EQ(map->cellToolTip(5), QStringLiteral("Sector - Result\n\n5 Ok With Retries"));
    EXPECT_EQ(map->cellToolTip(17), QStringLiteral("Sector - Result\n\n17 Bad Ignored"));
    // 64 cells are numbered 0 to 63, so 64 is the first number outside.
    EXPECT_EQ(map->cellToolTip(64), QString()) << "outside the cells";
}

TEST_F(SectorMapTest, APartlyUnmappedFileShowsItsGapsAsNotProcessed)
{
    // 24 by 16 cells of 8 sectors: 3072 sectors. Sectors 100 to 199 have no
    // region and the engine covers only the first 1500 sectors.
    Make(3072 * kSector, {265, 177});
    // The gap is half-open: gapTo is the first sector that is mapped again.
    io->gapFrom = 100;
    io->gapTo = 200;
    io->coveredEnd = 1500 * kSector;
    io->kinds = {{1400, kIoRegionUnreadable}};
    ASSERT_EQ(Check(false), 0);
    Finish();
    // 3072 sectors over 384 cells give 8 a cell, so cell n starts at sector 8n.
    ASSERT_EQ(map->mapGeometry().bytesPerCell(), 8 * kSector);
    ASSERT_EQ(map->mapGeometry().cellCount(), 384);
    const QImage shown = Shown();
    const QRgb ok = StateColour(kSectorOk), none = StateColour(kSectorNotProcessed);
    // Cell 11 holds sectors 88 to 95, the last full cell before the gap. Cell 12 (96 to 103) is
    // half mapped and would show two states, so it is not tested.
    EXPECT_EQ(CellColour(shown, 11), ok);
    EXPECT_EQ(CellColour(shown, 13), none) << "sectors 104..111 are unmapped";
    // Sectors 192 to 199, the last of the gap; cell 25 starts at 200.
    EXPECT_EQ(CellColour(shown, 24), none);
    EXPECT_EQ(CellColour(shown, 25), ok) << "after the gap the states are in their place";
    // Sectors 1488 to 1495 are covered. Cell 187 (1496 to 1503) straddles the end of the cover at
    // 1500 and is left out, like cell 12.
    EXPECT_EQ(CellColour(shown, 186), ok);
    EXPECT_EQ(CellColour(shown, 200), none) << "past the covered part of the second chunk";
    // Cell 255 ends at sector 2047. From cell 256, sector 2048, no state was ever written, so the
    // plain region colour shows instead of Not Processed.
    EXPECT_EQ(CellColour(shown, 255), none);
    EXPECT_EQ(CellColour(shown, 256), Stored(fileMapRegionColor(true)) | 0xff000000u)
        << "the check ended at the query that covered nothing: the region shows";
    // Cell 175 holds sectors 1400..1407: Bad first, then Ok, 50 pixels each.
    QRect rect;
    map->mapGeometry().cellRect(175, &rect);
    EXPECT_EQ(shown.pixel(rect.topLeft()) | 0xff000000u, StateColour(kSectorBad));
    EXPECT_EQ(shown.pixel(rect.bottomRight()) | 0xff000000u, ok);
    EXPECT_EQ(map->cellToolTip(175).section('\n', 0, 0), QStringLiteral("Sector - Result"));
    // A cell this small lists each sector with its own state, numbered from 175 * 8 = 1400.
    EXPECT_TRUE(map->cellToolTip(175).contains(QStringLiteral("\n1400 Bad\n1401 Ok")));
}

// Covers both resolutions over one file: first a whole-file check, whose blocks are enough for
// large cells, then a zoom to single sectors, which needs a second check limited to the window.
// The same pattern of special sectors lies at 0 and at base, so both parts look for the same
// states.
TEST_F(SectorMapTest, BlocksInWholeFileModeAndSectorsInWindowMode)
{
    // 100000 sectors: at level 1 each cell merges blocks of two sectors.
    const int64_t base = 90000;
    Make(100000 * kSector);
    // Sectors 16 and 17 fall in the same block of two (16 / 2 and 17 / 2 are both 8), yet both
    // states are expected in cell 0: merging must not let one hide the other.
    io->kinds = {{5, kIoRegionReadOnRetry},        {8, 8},
                 {16, kIoRegionUnreadable},        {17, kIoRegionUnreadableFilled},
                 {base + 5, kIoRegionReadOnRetry}, {base + 8, 8},
                 {base + 16, kIoRegionUnreadable}, {base + 17, kIoRegionUnreadableFilled},
                 {60000, kIoRegionUnreadable}};
    ASSERT_EQ(Check(false), 0);
    Finish();
    // 100000 sectors over 486 cells are about 205.8 a cell, far more than a block, so blocks are
    // fine enough.
    EXPECT_FALSE(map->needsSectorDetail());
    // Cell 0 (206 sectors) holds the states 8, 16, 17, 4 and 5: 20 pixels
    // each in that order, two rows per state.
    const QImage shown = Shown();
    QRect rect;
    map->mapGeometry().cellRect(0, &rect);
    const SectorState order[] = {kSectorUnstable, kSectorBad, kSectorBadIgnored, kSectorOk, kSectorOkWithRetries};
    // Each of the five states fills 20 of the 100 pixels, which is two rows of 10, so row / 2
    // picks the state: rows 2 and 3 must be Bad.
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(shown.pixel(rect.left() + 3, rect.top() + row) | 0xff000000u, StateColour(order[row / 2])) << row;
    EXPECT_EQ(CellColour(shown, 1), StateColour(kSectorOk));
    // A block holds two sectors, so the 65536 blocks end at sector 131071:
    // sector 60000 is in cell 291 (sectors 59876 to 60082), and the last
    // cell is painted too.
    map->mapGeometry().cellRect(291, &rect);
    // Sector 60000 is the only bad one in this cell and still gets half of it: the share goes by
    // the number of states, not of sectors. Hence Bad at the first pixel and Ok at the last.
    EXPECT_EQ(shown.pixel(rect.topLeft()) | 0xff000000u, StateColour(kSectorBad));
    EXPECT_EQ(shown.pixel(rect.bottomRight()) | 0xff000000u, StateColour(kSectorOk));
    EXPECT_EQ(CellColour(shown, 290), StateColour(kSectorOk));
    // Cell 485 is the last one, ending at sector 99999.
    EXPECT_EQ(CellColour(shown, 485), StateColour(kSectorOk));
    // A cell of many sectors gives its range and a count for each state, not a line for each
    // sector.
    EXPECT_TRUE(map->cellToolTip(0).startsWith(QStringLiteral("Sectors 0 - 205\n\n1 Unstable\n1 Bad\n1 Bad Ignored\n")))
        << map->cellToolTip(0).toStdString();

    // Down to cells of one sector from sector 90000; every level that needs
    // sector detail asks for a check of the page's window.
    QSignalSpy restart(map.get(), &CFileConsistencyCheckWidget::restartTask);
    {
        QMutexLocker lock(&data->mutex());
        // The window starts here, so after zooming cell n shows sector 90000 + n.
        data->pageStart = base;
    }
    while (map->canZoomIn()) map->zoomIn();
    EXPECT_EQ(map->mapGeometry().bytesPerCell(), kSector);
    EXPECT_TRUE(map->needsSectorDetail());
    QCoreApplication::processEvents();
    // More than one zoom level may ask for sector detail, so the exact count is left open.
    EXPECT_GT(restart.count(), 0);
    map->setSource(1, Source(1), true);  // as the dialog shows a running check
    // The window check reads from the page start, so the pattern at base + 5 to base + 17 must
    // appear in cells 5 to 17.
    ASSERT_EQ(Check(true), 0);
    Finish();
    const QImage window = Shown();
    const struct {
        int cell;
        SectorState state;
    } cases[] = {{0, kSectorOk},   {5, kSectorOkWithRetries}, {8, kSectorUnstable},
                 {16, kSectorBad}, {17, kSectorBadIgnored},   {18, kSectorOk}};
    for (const auto& c : cases) EXPECT_EQ(CellColour(window, c.cell), StateColour(c.state)) << "cell " << c.cell;
    // Tool tips number sectors from the start of the file, not of the page: cell 16 is sector
    // 90016.
    EXPECT_EQ(map->cellToolTip(16), QStringLiteral("Sector - Result\n\n90016 Bad"));
    int64_t first = 0, last = 0;
    ASSERT_TRUE(map->cellSectorRange(8, &first, &last));
    // At one sector a cell, the range's first and last sector are the same; the end is inclusive.
    EXPECT_EQ(first, base + 8);
    EXPECT_EQ(last, base + 8);
}

// The offset editor and Reset move the page start of a finished result
// without a new grid: the map is painted again from the new start.
TEST_F(SectorMapTest, AMovedPageStartIsPaintedAgain)
{
    Make(100000 * kSector);
    // A run of 1000 sectors is longer than a cell of about 206, so once the page starts at 50000
    // cell 0 is entirely bad and its centre pixel is enough to tell.
    for (int64_t s = 50000; s < 51000; ++s) io->kinds[s] = kIoRegionUnreadable;
    ASSERT_EQ(Check(false), 0);
    Finish();
    EXPECT_EQ(CellColour(Shown(), 0), StateColour(kSectorOk));
    {
        QMutexLocker lock(&data->mutex());
        data->pageStart = 50000;
    }
    // No new check runs: the states already stored are painted from the moved page start.
    Finish();
    EXPECT_EQ(CellColour(Shown(), 0), StateColour(kSectorBad)) << "sectors 50000 to 50205";
    // Here the widget starts the pass itself, without setSource, so the test needs its own
    // counter, again connected before the call.
    qm_testing::QueuedSignalCounter finished(map->model(), &CFileConsistencyModel::updateFinished);
    map->reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(CellColour(Shown(), 0), StateColour(kSectorOk));
}

// Each file size is a multiple of 486 sectors, so level 1 has exactly perCell sectors a cell.
// Level 2 lands on a power of two and level 3 halves it: 12 goes to 8 and then 4, and 5 goes to 2
// and then 1. Zeros mark the case that cannot zoom.
TEST_F(SectorMapTest, ZoomLevelsHalveTheSectorsPerCell)
{
    // 486 cells on 300 by 200 pixels; sectors per cell at level 1 and the
    // sectors per cell of levels 2 and 3.
    const struct {
        int64_t perCell;
        int64_t level2;
        int64_t level3;
    } cases[] = {{12, 8, 4}, {16, 8, 4}, {5, 2, 1}, {1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perCell);
        Make(486 * c.perCell * kSector);
        ASSERT_EQ(map->mapGeometry().bytesPerCell(), c.perCell * kSector);
        QSignalSpy geom(map.get(), &CFileConsistencyCheckWidget::geomChanged);
        map->zoomOut();
        EXPECT_EQ(map->zoomLevel(), 1) << "level 1 refuses zoomOut";
        if (c.level2 == 0) {
            EXPECT_FALSE(map->canZoomIn());
            map->zoomIn();
            EXPECT_EQ(map->zoomLevel(), 1) << "a cell of one sector refuses zoomIn";
            EXPECT_EQ(geom.count(), 0);
            continue;
        }
        map->zoomIn();
        EXPECT_EQ(map->mapGeometry().bytesPerCell(), c.level2 * kSector);
        // A page at 8 sectors a cell spans 486 * 8 = 3888 sectors of the 5832 in the first case.
        EXPECT_LE(map->mapGeometry().total(), io->GetSize()) << "the page never holds more than the file";
        map->zoomIn();
        EXPECT_EQ(map->mapGeometry().bytesPerCell(), c.level3 * kSector);
        EXPECT_EQ(map->zoomLevel(), 3);
        EXPECT_TRUE(map->isZoomed());
        // Two for the two zoomIn calls; the refused zoomOut before them must not have signalled.
        EXPECT_EQ(geom.count(), 2);
        map->zoomOut();
        EXPECT_EQ(map->mapGeometry().bytesPerCell(), c.level2 * kSector);
        // One reset returns to level 1 from any depth, and restores the original cell size of 12,
        // not a power of two.
        map->reset();
        EXPECT_EQ(map->zoomLevel(), 1);
        EXPECT_EQ(map->mapGeometry().bytesPerCell(), c.perCell * kSector);
        EXPECT_FALSE(map->canReset());
    }
}

// reset has work to do when the page start has moved, even at level 1. At the start it must stay
// silent, so that listeners are not told of a change that did not happen.
TEST_F(SectorMapTest, ResetAtTheStartDoesNothing)
{
    Make(486 * 12 * kSector);
    QSignalSpy page(map.get(), &CFileConsistencyCheckWidget::pageChanged);
    QSignalSpy geom(map.get(), &CFileConsistencyCheckWidget::geomChanged);
    EXPECT_FALSE(map->canReset());
    map->reset();
    EXPECT_EQ(page.count(), 0);
    EXPECT_EQ(geom.count(), 0);
    {
        QMutexLocker lock(&data->mutex());
        data->pageStart = 40;
    }
    // canReset sees the value written straight into the shared data, without a new source or a
    // repaint.
    EXPECT_TRUE(map->canReset());
    map->reset();
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(map->model()->pageStart(), 0);
}

TEST_F(SectorMapTest, DoubleClicksInsideTheGridOnly)
{
    Make(64 * kSector);  // 27 columns, 64 cells: the last at row 2, column 9
    QSignalSpy clicked(map.get(), &CFileConsistencyCheckWidget::blockDoubleClicked);
    // A cell's column and row are the position divided by the pitch of 11. (35, 13) is column 3,
    // row 1: 27 + 3 = 30. (225, 27) is column 20, row 2: 74, past the 64 cells, so the last cell,
    // 63, is taken. Column 27 and row 18 lie outside the grid and give nothing.
    const struct {
        QPoint at;
        int cell;  // -1: nothing emitted, the event left to the parent
    } cases[] = {{{1 + 5, 1 + 5}, 0},
                 {{3 * 11 + 2, 11 + 2}, 30},
                 {{20 * 11 + 5, 2 * 11 + 5}, 63},
                 {{26 * 11 + 5, 17 * 11 + 5}, 63},
                 {{27 * 11 + 2, 5}, -1},
                 {{5, 18 * 11 + 1}, -1}};
    for (const auto& c : cases) {
        // The spy gathers signals across all cases, so it is emptied to count this click alone.
        clicked.clear();
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(c.at), map->mapToGlobal(QPointF(c.at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(map.get(), &event);
        if (c.cell < 0) {
            EXPECT_EQ(clicked.count(), 0) << c.at.x() << "," << c.at.y();
            // An event left unaccepted is passed on by Qt to the parent widget.
            EXPECT_FALSE(event.isAccepted());
            continue;
        }
        ASSERT_EQ(clicked.count(), 1) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(clicked.at(0).at(0).toInt(), c.cell);
        // A double click also moves the hovered cell, with no mouse move before it.
        EXPECT_EQ(map->hoveredCell(), c.cell);
    }
}

TEST_F(SectorMapTest, ToolTipsListTheCellsStates)
{
    Make(64 * kSector);
    // Before any check no cell has states: no tool tip, the event goes on.
    QHelpEvent early(QEvent::ToolTip, CellCentre(map->mapGeometry(), 3), map->mapToGlobal(QPoint(20, 20)));
    // sendEvent delivers at once, so the accepted flag can be read right after it.
    QApplication::sendEvent(map.get(), &early);
    EXPECT_FALSE(early.isAccepted());
    EXPECT_TRUE(map->cellToolTip(3).isEmpty());
    io->kinds = {{3, kIoRegionUnreadable}};
    ASSERT_EQ(Check(false), 0);
    Finish();
    map->show();
    QHelpEvent help(QEvent::ToolTip, CellCentre(map->mapGeometry(), 3),
                    map->mapToGlobal(CellCentre(map->mapGeometry(), 3)));
    QApplication::sendEvent(map.get(), &help);
    EXPECT_TRUE(help.isAccepted());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Sector - Result\n\n3 Bad"));
    // The tool tip is global to the application and would otherwise outlast this test.
    QToolTip::hideText();
    // The state names; any other number is "Unknown".
    const std::vector<std::pair<SectorState, const char*>> names = {
        {0, "Not Processed"}, {1, "Skipped"},      {4, "Ok"},      {5, "Ok With Retries"}, {8, "Unstable"},
        {16, "Bad"},          {17, "Bad Ignored"}, {2, "Unknown"}, {99, "Unknown"}};
    for (const auto& [state, name] : names)
        EXPECT_EQ(CFileConsistencyCheckWidget::stateName(state), QString::fromLatin1(name)) << state;
}

// The frame is drawn over the finished map and must vanish without a trace. The corner pixel tells
// whether it is there and the centre pixel that the state stays visible, so the corner is read
// before, during and after the hover.
TEST_F(SectorMapTest, AFinishedResultFramesTheCellUnderTheMouse)
{
    Make(64 * kSector);
    ASSERT_EQ(Check(false), 0);
    Finish();
    QRect rect;
    map->mapGeometry().cellRect(3, &rect);
    const QRgb ok = StateColour(kSectorOk);
    const QRgb frame = Stored(fileMapBackground()) | 0xff000000u;
    EXPECT_EQ(Shown().pixel(rect.topLeft()) | 0xff000000u, ok);
    QEnterEvent enter(QPointF(rect.center()), QPointF(rect.center()), map->mapToGlobal(QPointF(rect.center())));
    QApplication::sendEvent(map.get(), &enter);
    // No button is pressed: a plain move must be enough to set the hovered cell.
    QMouseEvent move(QEvent::MouseMove, QPointF(rect.center()), map->mapToGlobal(QPointF(rect.center())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map.get(), &move);
    EXPECT_EQ(map->hoveredCell(), 3);
    const QImage framed = Shown();
    EXPECT_EQ(framed.pixel(rect.topLeft()) | 0xff000000u, frame) << "a frame of the window colour";
    EXPECT_EQ(framed.pixel(rect.center()) | 0xff000000u, ok) << "inside the frame the cell shows";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(map.get(), &leave);
    EXPECT_EQ(Shown().pixel(rect.topLeft()) | 0xff000000u, ok) << "no frame once the mouse left";
}

TEST_F(SectorMapTest, ARunningSourceBlinksAndAFinishedOneStops)
{
    Make(64 * kSector);
    // Make ends with a running source, so blinking has begun although no check was run.
    EXPECT_TRUE(map->isBlinking());
    Finish();
    EXPECT_FALSE(map->isBlinking()) << "the pass with no check running stopped the timer";
    // Clearing the source afterwards must not start the timer again.
    map->setSource(-1, Source(-1), false);
    EXPECT_FALSE(map->isBlinking());
}

TEST_F(SectorMapTest, RowNumbersLabelEveryRowTheirTextLeavesRoomFor)
{
    // 27 columns of 8 sectors: 216 sectors a row.
    Make(486 * 8 * kSector);
    CFileConsistencySideWidget side;
    side.resize(40, 200);
    // Without a map and data there is no row height or page start to work from, so the layout must
    // yield no labels.
    side.relayout();
    EXPECT_TRUE(side.labels().empty()) << "no map or data set yet";
    side.setCheckWidget(map.get());
    side.setData(data);
    const int lineHeight = QFontMetrics(side.font()).size(Qt::TextSingleLine, QStringLiteral("0")).height();
    // The rows from one label to the next: the text height plus 5 pixels, divided by the row pitch
    // of 11 and rounded up. A line height of 15 gives 30 / 11 = 2, so rows 0, 2, 4 and so on are
    // labelled.
    const int step = (lineHeight + 15) / 11;
    for (int64_t pageStart : {0, 1000}) {
        SCOPED_TRACE(pageStart);
        {
            QMutexLocker lock(&data->mutex());
            data->pageStart = pageStart;
        }
        side.relayout();
        ASSERT_FALSE(side.labels().empty());
        int widest = 0;
        for (size_t i = 0; i < side.labels().size(); ++i) {
            const auto& label = side.labels()[i];
            const int row = int(i) * step;
            // A label is the first sector of its row: from page start 1000, row 2 reads 1000 + 2 *
            // 216 = 1432.
            EXPECT_EQ(label.text, QString::number(pageStart + row * 216)) << i;
            // Labels sit one pixel above their row, except row 0, which would start at -1 and is
            // held at 0.
            EXPECT_EQ(label.rect.top(), row * 11 < 2 ? 0 : row * 11 - 1);
            EXPECT_LE((row + step) * 11 - 5, 200) << "the last label still fits";
            widest = std::max(widest, label.rect.width());
        }
        const int next = int(side.labels().size()) * step;
        // With a step of 2, row 16 is the last labelled, as 18 * 11 - 5 = 193 fits in 200; row 18
        // would need 215. Together with the check in the loop this fixes the number of labels
        // exactly.
        EXPECT_GT((next + step) * 11 - 5, 200) << "the next label would not fit";
        EXPECT_EQ(side.width(), widest) << "the panel is as wide as its widest label";
    }
}

}  // namespace
