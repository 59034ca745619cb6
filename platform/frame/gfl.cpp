/*
 * Decodes pictures from memory with Qt and keeps them as GFL_BITMAP blocks: rows stored bottom-up,
 * padded to four bytes, at one bit, one byte or three bytes (blue first) a pixel. Loading picks a
 * From function by the format of the decoded QImage. Resizing goes through ToImage, lets Qt scale,
 * and returns through FromGrey or FromColour. NewBitmap makes every block and holds it to
 * g_limitMb, the limit also given to QImageReader. The caller owns each bitmap it receives and
 * releases it with gflFreeBitmap.
 */
#include "platform/frame/gfl.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

std::string g_pluginsPath;
int g_limitMb = kGflAllocationLimitMb;

// Largest pixel block a bitmap may hold (the reader's limit).
int64_t MaxBitmapBytes() { return int64_t(g_limitMb) * 1024 * 1024; }

// Bytes in one row, rounded up to a multiple of four. A width of 10 gives 4 for binary, 12 for
// grey or palette, and 32 for three-byte pixels, which is also how any other type is counted.
int64_t RowBytes(GFL_UINT16 type, int64_t width)
{
    switch (type) {
    case GFL_BINARY:
        return ((width + 31) / 32) * 4;
    case GFL_GREY:
    case GFL_COLORS:
        return (width + 3) & ~int64_t(3);
    default:
        return (3 * width + 3) & ~int64_t(3);
    }
}

// A zeroed bitmap of the type and size; null when it does not fit.
GFL_BITMAP* NewBitmap(GFL_UINT16 type, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    const int64_t row = RowBytes(type, width);
    // Dividing the limit avoids the product row * height, which could overflow for huge sizes.
    // With a limit of 1 MB, 1024 rows may take 1024 bytes each.
    if (row > MaxBitmapBytes() / height) return nullptr;
    auto* bitmap = new (std::nothrow) GFL_BITMAP;
    if (bitmap == nullptr) return nullptr;
    bitmap->Type = type;
    bitmap->Width = static_cast<GFL_INT32>(width);
    bitmap->Height = static_cast<GFL_INT32>(height);
    bitmap->BytesPerLine = static_cast<GFL_INT32>(row);
    // The zeroing matters: FromMono only sets bits, FromIndexed fills only the map entries it has,
    // and the row padding is never written.
    bitmap->Data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(row * height), 1));
    if (type == GFL_GREY || type == GFL_COLORS)
        bitmap->ColorMap = static_cast<GFL_COLORMAP*>(std::calloc(1, sizeof(GFL_COLORMAP)));
    if (bitmap->Data == nullptr || ((type == GFL_GREY || type == GFL_COLORS) && bitmap->ColorMap == nullptr)) {
        // Either allocation may have failed; free accepts the null one.
        gflFreeBitmap(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Rows lie bottom-up: with a height of 3, y = 0 is the last row in memory, at 2 * BytesPerLine.
// The 64-bit product keeps large offsets from overflowing.
uint8_t* Row(const GFL_BITMAP* bitmap, int y)  // y from the top
{
    return bitmap->Data + int64_t(bitmap->Height - 1 - y) * bitmap->BytesPerLine;
}

// Needs an image with one byte a pixel, as its callers pass. The map is the identity, so index and
// grey level are the same.
GFL_BITMAP* FromGrey(const QImage& grey)
{
    GFL_BITMAP* bitmap = NewBitmap(GFL_GREY, grey.width(), grey.height());
    if (bitmap == nullptr) return nullptr;
    bitmap->ColorUsed = 256;
    for (int i = 0; i < 256; ++i)
        bitmap->ColorMap->Red[i] = bitmap->ColorMap->Green[i] = bitmap->ColorMap->Blue[i] = static_cast<uint8_t>(i);
    // Copied row by row, because the order of rows is reversed and the row lengths of the two
    // sides need not agree.
    for (int y = 0; y < grey.height(); ++y) std::memcpy(Row(bitmap, y), grey.constScanLine(y), size_t(grey.width()));
    return bitmap;
}

GFL_BITMAP* FromColour(const QImage& image)
{
    // One known layout for every input format; it has no alpha, so transparency is lost.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return nullptr;
    GFL_BITMAP* bitmap = NewBitmap(GFL_BGR, rgb.width(), rgb.height());
    if (bitmap == nullptr) return nullptr;
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* in = rgb.constScanLine(y);
        uint8_t* out = Row(bitmap, y);
        for (int x = 0; x < rgb.width(); ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return bitmap;
}

// Two colours: 1 marks the darker pixels (the viewer draws 0 white, 1 black).
GFL_BITMAP* FromMono(const QImage& image)
{
    GFL_BITMAP* bitmap = NewBitmap(GFL_BINARY, image.width(), image.height());
    if (bitmap == nullptr) return nullptr;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* out = Row(bitmap, y);
        // pixel() resolves the image's colour table and bit order, so both mono formats work here.
        // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return bitmap;
}

GFL_BITMAP* FromIndexed(const QImage& image)
{
    const QList<QRgb> table = image.colorTable();
    // Without a table of 1 to 256 colours the one-byte map cannot describe the image, so it is
    // stored as three-byte pixels.
    if (table.isEmpty() || table.size() > 256) return FromColour(image);
    GFL_BITMAP* bitmap = NewBitmap(GFL_COLORS, image.width(), image.height());
    if (bitmap == nullptr) return nullptr;
    bitmap->ColorUsed = static_cast<GFL_INT32>(table.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        bitmap->ColorMap->Red[i] = static_cast<uint8_t>(qRed(table[i]));
        bitmap->ColorMap->Green[i] = static_cast<uint8_t>(qGreen(table[i]));
        bitmap->ColorMap->Blue[i] = static_cast<uint8_t>(qBlue(table[i]));
    }
    // Indexes are copied unchanged; one beyond the table meets a zeroed map entry and shows black.
    for (int y = 0; y < image.height(); ++y) std::memcpy(Row(bitmap, y), image.constScanLine(y), size_t(image.width()));
    return bitmap;
}

// The bitmap as a QImage of its own pixels (palette types by their map).
QImage ToImage(const GFL_BITMAP* bitmap)
{
    // Grey bytes are taken as levels directly, without looking at the map, and stay one byte a
    // pixel. The other types become RGB888 below.
    if (bitmap->Type == GFL_GREY) {
        QImage grey(bitmap->Width, bitmap->Height, QImage::Format_Grayscale8);
        if (grey.isNull()) return grey;
        for (int y = 0; y < bitmap->Height; ++y) std::memcpy(grey.scanLine(y), Row(bitmap, y), size_t(bitmap->Width));
        return grey;
    }
    QImage rgb(bitmap->Width, bitmap->Height, QImage::Format_RGB888);
    if (rgb.isNull()) return rgb;
    for (int y = 0; y < bitmap->Height; ++y) {
        const uint8_t* in = Row(bitmap, y);
        uint8_t* out = rgb.scanLine(y);
        for (int x = 0; x < bitmap->Width; ++x) {
            uint8_t r, g, b;
            if (bitmap->Type == GFL_BINARY) {
                // Inverse of FromMono: a set bit is black.
                r = g = b = (in[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            } else if (bitmap->Type == GFL_COLORS) {
                r = bitmap->ColorMap->Red[in[x]];
                g = bitmap->ColorMap->Green[in[x]];
                b = bitmap->ColorMap->Blue[in[x]];
            } else {
                b = in[3 * x];
                g = in[3 * x + 1];
                r = in[3 * x + 2];
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    return rgb;
}

}  // namespace

GFL_ERROR gflLibraryInit()
{
    QImageReader::setAllocationLimit(g_limitMb);
    return GFL_NO_ERROR;
}

void gflLibraryExit() {}

// Zero or a negative number restores the default. Qt's reader gets the new limit at the next load
// or gflLibraryInit.
void gflSetAllocationLimitForTest(int megabytes) { g_limitMb = megabytes > 0 ? megabytes : kGflAllocationLimitMb; }

void gflEnableLZW(int) {}

void gflSetPluginsPathname(const char* path)
{
    // Null counts as an empty path. Only the stored string is replaced; folders added to Qt's
    // library paths by earlier calls stay there.
    g_pluginsPath = path != nullptr ? path : "";
    if (!g_pluginsPath.empty()) QCoreApplication::addLibraryPath(QString::fromLocal8Bit(g_pluginsPath.c_str()));
}

// The pointer holds until the path is next set.
const char* gflPluginsPathnameForTest() { return g_pluginsPath.c_str(); }

void gflGetDefaultLoadParams(GFL_LOAD_PARAMS* params)
{
    if (params != nullptr) *params = GFL_LOAD_PARAMS{};
}

GFL_ERROR gflLoadBitmapFromMemory(const uint8_t* data, uint32_t length, GFL_BITMAP** bitmap,
                                  const GFL_LOAD_PARAMS* params, GFL_FILE_INFORMATION*)
{
    // The output is cleared before the other arguments are checked, so after any later failure the
    // caller finds null there.
    if (bitmap == nullptr) return GFL_ERROR_BAD_PARAMETERS;
    *bitmap = nullptr;
    if (data == nullptr || length == 0 || params == nullptr) return GFL_ERROR_BAD_PARAMETERS;
    // Set again for each load, since g_limitMb may have changed after gflLibraryInit.
    QImageReader::setAllocationLimit(g_limitMb);
    // Wraps the caller's bytes without copying; they are needed only until this call returns.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Refuses by the size in the header, before decoding, at four bytes a pixel. Under a 1 MB
    // limit 512 x 512 just passes and 513 x 512 does not. A format that reports no size skips this
    // test and is still held by the reader's limit and NewBitmap.
    const QSize declared = reader.size();
    if (declared.isValid() && int64_t(declared.width()) * declared.height() * 4 > MaxBitmapBytes())
        return GFL_ERROR_NO_MEMORY;
    QImage image;
    // An empty format name means that no Qt reader recognised the data; otherwise the format was
    // known but decoding failed.
    if (!reader.read(&image) || image.isNull())
        return reader.format().isEmpty() ? GFL_UNKNOWN_FORMAT : GFL_ERROR_FILE_READ;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        *bitmap = FromMono(image);
        break;
    case QImage::Format_Grayscale8:
        *bitmap = FromGrey(image);
        break;
    case QImage::Format_Grayscale16:
        *bitmap = FromGrey(image.convertToFormat(QImage::Format_Grayscale8));
        break;
    case QImage::Format_Indexed8:
        *bitmap = FromIndexed(image);
        break;
    default:
        *bitmap = FromColour(image);
        break;
    }
    return *bitmap != nullptr ? GFL_NO_ERROR : GFL_ERROR_NO_MEMORY;
}

GFL_ERROR gflResize(const GFL_BITMAP* source, GFL_BITMAP** destination, GFL_INT32 width, GFL_INT32 height, uint32_t,
                    uint32_t)
{
    if (destination == nullptr) return GFL_ERROR_BAD_PARAMETERS;
    *destination = nullptr;
    if (source == nullptr || width <= 0 || height <= 0) return GFL_ERROR_BAD_PARAMETERS;
    // Smooth scaling blends neighbouring pixels into colours a palette or a two-colour image may
    // not have, so all but grey become three-byte pixels.
    const GFL_UINT16 type = source->Type == GFL_GREY ? GFL_GREY : GFL_BGR;
    // Tested before Qt scales, so an oversized result is never built; height is known to be
    // positive here.
    if (RowBytes(type, width) > MaxBitmapBytes() / height) return GFL_ERROR_NO_MEMORY;
    const QImage own = ToImage(source);
    if (own.isNull()) return GFL_ERROR_NO_MEMORY;
    const QImage scaled = own.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return GFL_ERROR_NO_MEMORY;
    *destination = type == GFL_GREY ? FromGrey(scaled.convertToFormat(QImage::Format_Grayscale8)) : FromColour(scaled);
    return *destination != nullptr ? GFL_NO_ERROR : GFL_ERROR_NO_MEMORY;
}

GFL_BITMAP* gflCloneBitmap(const GFL_BITMAP* bitmap)
{
    if (bitmap == nullptr) return nullptr;
    // NewBitmap works out the row length afresh, while the copy below uses the source's own, so
    // the source must have the length RowBytes gives. A source above the current limit yields
    // null.
    GFL_BITMAP* copy = NewBitmap(bitmap->Type, bitmap->Width, bitmap->Height);
    if (copy == nullptr) return nullptr;
    copy->ColorUsed = bitmap->ColorUsed;
    std::memcpy(copy->Data, bitmap->Data, size_t(int64_t(bitmap->BytesPerLine) * bitmap->Height));
    if (copy->ColorMap != nullptr && bitmap->ColorMap != nullptr) *copy->ColorMap = *bitmap->ColorMap;
    return copy;
}

// Matches NewBitmap: pixels and map come from calloc, the struct from new. A bitmap built
// elsewhere must follow the same pairing.
void gflFreeBitmap(GFL_BITMAP* bitmap)
{
    if (bitmap == nullptr) return;
    std::free(bitmap->Data);
    std::free(bitmap->ColorMap);
    delete bitmap;
}

// Releases the struct along with its pixels, so the pointer is dead afterwards and must not go to
// gflFreeBitmap too.
void gflFreeBitmapData(GFL_BITMAP* bitmap) { gflFreeBitmap(bitmap); }
