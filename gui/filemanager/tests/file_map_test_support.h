// What the file map's tests share: the colours as its image stores them and
// a geometry computed for a size.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstdint>

#include "gui/filemanager/file_map_painting.h"

namespace file_map_test {

// A colour as the 16-bit image stores it.
inline QRgb Stored(const QColor& color)
{
    QImage one(1, 1, QImage::Format_RGB16);
    one.fill(color);
    return one.pixel(0, 0);
}

inline FileMapGeometry Geometry(QSize size, int64_t total, int64_t minimum)
{
    FileMapGeometry g;
    g.compute(size, total, minimum);
    return g;
}

}  // namespace file_map_test
