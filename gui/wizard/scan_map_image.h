// The scan map's grid and off-screen picture. The grid (CScanGeometry, the
// file map's) turns a widget size and a drive size into columns, rows and
// bytes per cell, 11-pixel slots with a 10 x 10 cell each; the picture (CScanMapImage)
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

#include "gui/filemanager/file_map_painting.h"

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

// The scan map's grid is the file map's, with cells of whole sectors
// (compute's wholeMinimums).
using CScanGeometry = FileMapGeometry;
constexpr int kCellPitch = FileMapGeometry::kPitch;
constexpr int kCellSide = FileMapGeometry::kCellSide;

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
