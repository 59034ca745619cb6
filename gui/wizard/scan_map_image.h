// The scan map's grid and off-screen picture. The grid (CScanGeometry)
// turns a widget size and a drive size into columns, rows and bytes per
// cell, 11-pixel slots with a 10 x 10 cell each; the picture (CScanMapImage)
// is a 16-bit image of that grid on which the drive's regions and, cell by
// cell, the scan groups found in it are painted. Offsets are in bytes.
#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>

class QPixmap;

// A byte range of a drive as the map paints it.
struct ScanRegion {
    int64_t start = 0;
    int64_t length = 0;
    bool scanned = false;
    bool selected = false;
};

// One scan group present in a cell and how many of its items touch it.
struct GroupCount {
    uint32_t groupId = 0;
    uint32_t count = 0;
};

namespace scanview2 {

constexpr int kCellPitch = 11;
constexpr int kCellSide = 10;

class CScanGeometry {
public:
    void compute(const QSize& size, int64_t total, int64_t minimum);

    bool isValid() const { return m_valid; }
    int cellCount() const { return m_valid ? m_cellCount : 0; }
    int64_t cellBytes() const { return m_valid ? m_cellBytes : 0; }
    int64_t lastCellBytes() const { return m_valid ? m_lastCellBytes : 0; }
    int64_t totalBytes() const { return m_valid ? m_totalBytes : 0; }
    QSize size() const { return m_valid ? m_size : QSize(); }
    int columns() const { return m_valid ? m_columns : 0; }
    int rows() const { return m_valid ? m_rows : 0; }

    int cellOf(int64_t offset) const;
    // -1 right of or below the grid; a free slot after the last cell gives
    // the last cell.
    int cellAt(int x, int y) const;
    bool cellRect(int cell, QRect& rect) const;
    // The nearest tenth of a cell that byte position `position` of cell
    // `cell` lies at (0 to 10).
    int64_t tenth(int64_t position, int cell) const;

    bool operator==(const CScanGeometry& other) const;
    bool operator!=(const CScanGeometry& other) const { return !(*this == other); }

private:
    QSize m_size;
    int64_t m_cellBytes = 0;
    int64_t m_lastCellBytes = 0;
    int64_t m_totalBytes = 0;
    int m_columns = 0;
    int m_rows = 0;
    int m_cellCount = 0;
    bool m_valid = false;
};

class CScanMapImage {
public:
    CScanMapImage() = default;
    ~CScanMapImage();
    CScanMapImage(const CScanMapImage&) = delete;
    CScanMapImage& operator=(const CScanMapImage&) = delete;

    // Starts a new image for the geometry and paints the regions; an empty
    // list keeps the image as it is.
    void paintRegions(const CScanGeometry& geometry, const QList<ScanRegion>& regions);
    void paintCell(int cell, const QList<GroupCount>& groups);
    // Paints one region over the image the last paintRegions started.
    void paintRegion(const ScanRegion& region);
    // Converts the image into the pixmap when one exists and clears dirty.
    void copyTo(QPixmap& pixmap);
    bool isDirty() const { return m_dirty; }

    const QImage* image() const { return m_image.get(); }
    const CScanGeometry& geometry() const { return m_geometry; }

private:
    void resetPainter();

    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QPainter> m_painter;
    CScanGeometry m_geometry;
    bool m_dirty = true;
};

}  // namespace scanview2
