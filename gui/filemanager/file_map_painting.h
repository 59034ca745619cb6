// The grid of the file map: FileMapGeometry lays a byte range out as cells
// of an 11-pixel pitch (10 by 10 pixels each) for a pixel size; the colours
// of the sector states; FileMapImage paints the regions and the cells into
// a 16-bit RGB image that the map widget takes as a pixmap.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QPainter;

// A sector's check result: the engine's I/O region kinds.
using SectorState = uint32_t;
constexpr SectorState kSectorNotProcessed = 0;
constexpr SectorState kSectorSkipped = 1;
constexpr SectorState kSectorOk = 4;
constexpr SectorState kSectorOkWithRetries = 5;
constexpr SectorState kSectorUnstable = 8;
constexpr SectorState kSectorBad = 16;
constexpr SectorState kSectorBadIgnored = 17;

// States with their sector counts, in the order a mixed cell shows them.
using SectorStatePairs = std::vector<std::pair<SectorState, int64_t>>;

// A byte range of the file drawn in the region colour under the cells.
struct FileMapRegion {
    int64_t start = 0;
    int64_t length = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
};
using FileMapRegions = std::vector<FileMapRegion>;

// The grid is the scan map's too (scanview2::CScanGeometry), whose cells
// hold whole sectors.
class FileMapGeometry {
public:
    static constexpr int kPitch = 11;
    static constexpr int kCellSide = 10;

    // With wholeMinimums a cell holds a whole number of minimums (the scan
    // map's "Sectors per block" divides the cell by the sector size: a cell
    // of one and a half sectors would be said as one, a cell smaller than a
    // sector as none); without, at least one.
    bool compute(const QSize& size, int64_t total, int64_t minBytesPerCell, bool wholeMinimums = false);

    bool isValid() const { return m_valid; }
    int columns() const { return m_valid ? m_columns : 0; }
    int rows() const { return m_valid ? m_rows : 0; }
    int cellCount() const { return m_valid ? m_cellsUsed : 0; }
    int64_t bytesPerCell() const { return m_valid ? m_bytesPerCell : 0; }
    int64_t bytesInLastCell() const { return m_valid ? m_bytesInLastCell : 0; }
    int64_t total() const { return m_valid ? m_total : 0; }
    QSize size() const { return m_valid ? m_size : QSize(-1, -1); }

    bool cellRect(int cell, QRect* out) const;
    int cellOfOffset(int64_t offset) const;
    // -1 left of, right of, above or below the grid; a free slot after the
    // last cell gives the last cell.
    int cellAt(int x, int y) const;
    // Whole tenths of cell `cell` before byte `offset`, to the nearest.
    int tenthsBefore(int64_t offset, int cell) const;

    bool operator==(const FileMapGeometry& other) const;
    bool operator!=(const FileMapGeometry& other) const { return !(*this == other); }

private:
    QSize m_size;
    int64_t m_total = 0;
    int64_t m_bytesPerCell = 0;
    int64_t m_bytesInLastCell = 0;
    int m_columns = 0;
    int m_rows = 0;
    int m_cellsUsed = 0;
    bool m_valid = false;
};

// The colour of a state (any unknown number is drawn as Bad), of a region
// and the background, which the map widget sets to its window colour.
QColor fileMapStateColor(SectorState state);
QColor fileMapRegionColor(bool flagged);
QColor fileMapBackground();
void setFileMapBackground(const QColor& color);

class FileMapImage {
public:
    FileMapImage();
    ~FileMapImage();
    FileMapImage(const FileMapImage&) = delete;
    FileMapImage& operator=(const FileMapImage&) = delete;

    void setGeometry(const FileMapGeometry& geometry, const FileMapRegions& regions);
    void repaint(const FileMapRegions& regions);
    void drawCell(int cell, const SectorStatePairs& pairs);
    bool takePixmap(QPixmap* pixmap);
    bool isChanged() const { return m_changed; }

    const FileMapGeometry& geometry() const { return m_geometry; }
    const QImage* image() const { return m_image.get(); }

private:
    void paintRegions(const FileMapRegions& regions);
    void fillCell(QRect rect, const std::pair<SectorState, int64_t>& pair, bool last);
    void mixCell(QRect rect, const SectorStatePairs& pairs, bool last);
    int lastCellTenths() const;

    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QPainter> m_painter;
    FileMapGeometry m_geometry;
    bool m_changed = true;
};
