/*
 * Decodes a picture into m_image, keeps a resized copy in m_display for painting, and zooms, fits
 * and scrolls that copy. A command or a resize sets m_zoom, ResizeDisplay rebuilds m_display with
 * its matching m_dibHeader, and UpdateScrollForDisplay then sets the scroll ranges; paintEvent
 * draws only when all three pointers are set. Resizing the frame causes resize events that could
 * resize the picture again, so m_inSizeRequest, m_inScrollUpdate and m_requestedSize break that
 * circle. Full screen is decided by the rectangle from SavedFrameRect, which is empty while the
 * frame is in its window.
 */
#include "viewer/app/gfl_viewer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/registry_api.h"
#include "viewer/app/client_file.h"

namespace {

// When set, it is called in place of the modal message box, which would wait for a click.
void (*g_memoryMessage)(QWidget*) = nullptr;

// The wait cursor for a scope; always put back.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

int ScrollBarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// Products of a size and a factor: floating point, truncated toward zero.
int Times(int size, double factor) { return static_cast<int>(size * factor); }

// Multiplies in 64 bits and rounds to nearest for sizes of 0 and up: MulDiv(5, 3, 2) is (15 + 1) /
// 2 = 8. A zero divisor gives -1.
int MulDiv(int a, int b, int c) { return c == 0 ? -1 : static_cast<int>((int64_t(a) * b + c / 2) / c); }

}  // namespace

// One rectangle for the whole process, handed out by reference so that entering and leaving full
// screen work on the same value.
QRect& SavedFrameRect()
{
    static QRect rect;
    return rect;
}

// Describes the bitmap's format and palette for DibImage. The caller owns the result and releases
// it with std::free. It is null only when the allocation fails; a null bitmap gives a header of
// zeros.
DibHeader* BuildDibHeader(const GFL_BITMAP* bitmap)
{
    auto* header = static_cast<DibHeader*>(std::calloc(1, sizeof(DibHeader)));
    if (header == nullptr || bitmap == nullptr) return header;
    header->biSize = 40;
    header->biWidth = bitmap->Width;
    header->biHeight = bitmap->Height;
    header->biPlanes = 1;
    // Rows are padded to 4 bytes: 33 pixels take 8 bytes at 1 bit each, and 5 pixels take 8 bytes
    // at 8 bits or 16 at 24 bits.
    const int64_t width = bitmap->Width;
    int64_t row;
    if (bitmap->Type == GFL_BINARY) {
        header->biBitCount = 1;
        header->biClrUsed = 2;
        row = ((width + 31) / 32) * 4;
    } else if (bitmap->Type == GFL_GREY || bitmap->Type == GFL_COLORS) {
        header->biBitCount = 8;
        header->biClrUsed = 256;
        row = (width + 3) & ~int64_t(3);
    } else {
        header->biBitCount = 24;
        row = (3 * width + 3) & ~int64_t(3);
    }
    header->biSizeImage = static_cast<uint32_t>(row * bitmap->Height);
    // The clamp keeps a bad colour count from running past 256 entries.
    const int n = std::clamp(bitmap->ColorUsed, 0, 256);
    if (bitmap->Type == GFL_BINARY) {
        // Entry 1 stays black because calloc cleared the table.
        header->colours[0] = DibRgbQuad{255, 255, 255, 0};
    } else if (bitmap->Type == GFL_GREY) {
        // One entry in use: entry 0 stays black.
        for (int j = 0; j < n && n > 1; ++j) {
            // Spreads n levels evenly from 0 to 255: with 16 levels the step is 17 and entry 15 is
            // 255. The n > 1 test in the loop prevents a division by zero.
            const auto level = static_cast<uint8_t>(j * 255 / (n - 1));
            header->colours[j] = DibRgbQuad{level, level, level, 0};
        }
    } else if (bitmap->Type == GFL_COLORS && bitmap->ColorMap != nullptr) {
        // The library keeps one array per colour; the table wants blue, green and red side by
        // side.
        for (int i = 0; i < n; ++i)
            header->colours[i] =
                DibRgbQuad{bitmap->ColorMap->Blue[i], bitmap->ColorMap->Green[i], bitmap->ColorMap->Red[i], 0};
    }
    return header;
}

// Turns a fixed scale command into its factor. An id without a scale gives 1, so callers get a
// usable factor for any input.
double ScaleFactor(uint32_t command)
{
    switch (command) {
    case 32830:
        return 1;
    case 32850:
        return 0.9f;
    case 32851:
        return 0.8f;
    case 32852:
        return 0.75f;
    case 32853:
        return 2.0f / 3.0f;
    case 32854:
        return 0.5f;
    case 32855:
        return 0.4f;
    case 32856:
        return 1.0f / 3.0f;
    case 32857:
        return 0.25f;
    case 32858:
        return 0.2f;
    case 32859:
        return 0.15f;
    case 32860:
        return 0.1f;
    case 32861:
        return 0.05f;
    default:
        break;
    }
    if (command == 32831) return 1.5;
    // The id carries the factor: 32832 gives 2 and 32840 gives 10.
    if (command >= 32832 && command <= 32840) return command - 32830;
    return 1;
}

// Builds a new 32-bit image from the bitmap's rows, with palette colours taken from the header.
// The header must have been made from the same bitmap, since its bit count decides how the bytes
// are read. Null input or a failed allocation gives a null image.
QImage DibImage(const GFL_BITMAP* bitmap, const DibHeader* header)
{
    if (bitmap == nullptr || header == nullptr || bitmap->Data == nullptr) return QImage();
    const int width = bitmap->Width;
    const int height = bitmap->Height;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom up: in a picture 3 rows high, output row 0 reads stored row 2.
        const uint8_t* in = bitmap->Data + int64_t(height - 1 - y) * bitmap->BytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            DibRgbQuad c;
            // The highest bit is the leftmost pixel: x = 10 reads byte 1, shifted right by 5.
            if (header->biBitCount == 1)
                c = header->colours[(in[x / 8] >> (7 - x % 8)) & 1];
            else if (header->biBitCount == 8)
                c = header->colours[in[x]];
            else
                c = DibRgbQuad{in[3 * x], in[3 * x + 1], in[3 * x + 2], 0};
            out[x] = qRgb(c.red, c.green, c.blue);
        }
    }
    return image;
}

void CGFLViewer::SetMemoryMessageForTest(void (*message)(QWidget*)) { g_memoryMessage = message; }

CGFLViewer::CGFLViewer(QWidget* parent) : QAbstractScrollArea(parent)
{
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Base, Qt::black);
    viewport()->setPalette(palette);
    // paintEvent fills the viewport in black itself.
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setCursor(Qt::ArrowCursor);
    hide();
}

CGFLViewer::~CGFLViewer()
{
    // The frame's placement and the mode go with the viewer's record.
    if (Frame() != nullptr) m_placement.Capture(Frame());
    // SetImageMode, like Capture, has to come before Save to be part of what is written. A mode
    // still at kImageModeNotStored is left out.
    if (m_imageMode != kImageModeNotStored) m_placement.SetImageMode(m_imageMode);
    m_placement.Save(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER);
    ClearImage();
}

void CGFLViewer::MemoryMessage()
{
    if (g_memoryMessage != nullptr) {
        g_memoryMessage(this);
        return;
    }
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Not enough memory is available to process scaling."));
}

// Falls back to the loaded picture while there is no resized copy, and to -1 when nothing is
// loaded; UpdateImageCommands relies on that -1.
int CGFLViewer::GetDisplayWidth() const { return m_display ? m_display->Width : m_image ? m_image->Width : -1; }
int CGFLViewer::GetDisplayHeight() const { return m_display ? m_display->Height : m_image ? m_image->Height : -1; }
int CGFLViewer::GetImageWidth() const { return m_image ? m_image->Width : -1; }
int CGFLViewer::GetImageHeight() const { return m_image ? m_image->Height : -1; }

bool CGFLViewer::OpenImage(CRClientFile* file)
{
    if (file == nullptr || !file->IsOpen()) return false;
    // Checked before loading, which narrows the size to 32 bits and allocates that much.
    if (file->Size() < 1 || file->Size() > kMaxImageFileSize) return false;
    const bool loaded = LoadImageFromFile(file);
    if (loaded) m_placement.MarkUsed();
    // The fit fails while the viewer has no usable rectangle on screen; Activate then tries again
    // after showing it.
    m_autoFitPending = !AutoFitWindow();
    return loaded;
}

bool CGFLViewer::LoadImageFromFile(CRClientFile* file)
{
    WaitCursor cursor;
    // The old picture goes first, so a load that fails leaves an empty viewer and not the previous
    // file.
    ClearImage();
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.Flags |= 1;
    params.Origin = 16;
    params.ColorModel = 64;
    // Matches the 4-byte row padding that BuildDibHeader works with.
    params.LinePadding = 4;
    const auto size = static_cast<uint32_t>(file->Size());
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return false;
    // A short read skips decoding, and m_loaded stays false from ClearImage.
    if (file->ReadAt(buffer, 0, size) == int64_t(size)) {
        GFL_ERROR result;
        // An exception becomes an error code, so the buffer below is still freed.
        try {
            result = gflLoadBitmapFromMemory(buffer, size, &m_image, &params, nullptr);
        } catch (...) {
            result = 6;
        }
        m_loaded = result == GFL_NO_ERROR && m_image != nullptr;
    }
    std::free(buffer);
    // Also drops a bitmap the decoder may have left behind with an error.
    if (!m_loaded) ClearImage();
    return m_loaded;
}

// Releases the picture, its resized copy and the header, then nulls the pointers, because painting
// and resizing test them to see whether there is something to show. It also cancels a pending fit.
void CGFLViewer::ClearImage()
{
    m_loaded = false;
    m_autoFitPending = false;
    gflFreeBitmap(m_image);
    gflFreeBitmapData(m_display);
    std::free(m_dibHeader);
    m_image = nullptr;
    m_display = nullptr;
    m_dibHeader = nullptr;
    viewport()->update();
}

// Replaces m_display and m_dibHeader with a copy of m_image at the given size. Returns 0 on
// success or when the size is already right. On an error the former copy is put back if it could
// be cloned; otherwise nothing is left to paint and the view is black.
GFL_ERROR CGFLViewer::ResizeDisplayBitmap(int width, int height)
{
    if (m_display != nullptr && m_display->Width == width && m_display->Height == height) return 0;
    WaitCursor cursor;
    if (m_display != nullptr) m_backup = gflCloneBitmap(m_display);
    gflFreeBitmapData(m_display);
    std::free(m_dibHeader);
    m_dibHeader = nullptr;
    // Scaled from the loaded picture, not from the last copy, so zooming out and in again does not
    // add up losses.
    const GFL_ERROR error = gflResize(m_image, &m_display, width, height, 1, 0);
    if (error != 0) {
        m_display = nullptr;
        if (m_backup != nullptr) {
            m_dibHeader = BuildDibHeader(m_backup);
            m_display = gflCloneBitmap(m_backup);
            gflFreeBitmapData(m_backup);
            m_backup = nullptr;
        }
        return error;
    }
    // The backup is needed only until the resize has succeeded.
    gflFreeBitmapData(m_backup);
    m_backup = nullptr;
    m_dibHeader = BuildDibHeader(m_display);
    if (m_dibHeader == nullptr) {  // no header: no displayed copy either
        gflFreeBitmapData(m_display);
        m_display = nullptr;
        return GFL_ERROR_NO_MEMORY;
    }
    return 0;
}

// Resizes the displayed copy and moves the scroll bars to match. A call during a scroll update, or
// without a picture, does nothing and returns 0, so callers take it as success.
GFL_ERROR CGFLViewer::ResizeDisplay(int width, int height, bool invalidate)
{
    if (m_inScrollUpdate || m_image == nullptr) return 0;
    if (m_display != nullptr && m_display->Width == width && m_display->Height == height) return 0;
    const int formerWidth = m_display != nullptr ? m_display->Width : 0;
    const GFL_ERROR error = ResizeDisplayBitmap(width, height);
    if (error != 0) return error;
    if (invalidate) viewport()->update();
    // The picture point at the centre of the view stays there.
    if (formerWidth > 0 && m_display != nullptr) {
        // The width ratio serves both axes, as callers scale both sides by one zoom.
        const double r = double(m_display->Width) / formerWidth;
        const QSize client = viewport()->size();
        // From width 400 to 800, r is 2: a 300 pixel view scrolled to 50 has its centre at 200,
        // which moves to 400, so the new value is 250. The maximum still belongs to the old size
        // and is raised first, or setValue would cut the value short; UpdateScrollSize sets the
        // final range later.
        const auto place = [&](QScrollBar* bar, int extent) {
            const int half = extent / 2;
            bar->setMaximum(std::max(bar->maximum(), static_cast<int>(r * (bar->value() + half)) - half));
            bar->setValue(static_cast<int>(r * (bar->value() + half)) - half);
        };
        place(horizontalScrollBar(), client.width());
        place(verticalScrollBar(), client.height());
    }
    return 0;
}

// Works out the zoom for a mode from the picture size w x h. When the sizes give no usable answer,
// or the mode is unknown, it returns m_zoom so the zoom stays as it was.
double CGFLViewer::FitFactor(uint32_t mode, int w, int h)
{
    int cw = viewport()->width();
    int ch = viewport()->height();
    // Room taken by visible scroll bars is added back, so the result does not depend on whether
    // they happen to be shown now.
    if (HasScrollBar(this, true)) cw += ScrollBarExtent();
    if (HasScrollBar(this, false)) ch += ScrollBarExtent();
    if ((mode >= 32830 && mode <= 32840) || (mode >= 32850 && mode <= 32861)) return ScaleFactor(mode);
    if (w <= 0 || h <= 0) return m_zoom;
    switch (mode) {
    case kImageFitToWindow:
        if (cw <= 0 || ch <= 0) return m_zoom;
        // The smaller ratio makes both sides fit: 1000 x 500 in 500 x 400 gives min(0.5, 0.8) =
        // 0.5.
        return std::min(double(cw) / w, double(ch) / h);
    case kImageFitWindowToImage:
        return 1;
    case kImageFitLargeOnly:
        // A picture smaller than the view on both sides keeps its present zoom.
        if (cw > w && ch > h) return m_zoom;
        return std::min(double(cw) / w, double(ch) / h);
    case kImageFitWidth:
        if (cw <= 0) return m_zoom;
        // If the height will not fit, a vertical bar will take some of the width. For 1000 x 2000
        // in 500 x 600 the height would be 1000, so with a 16 pixel bar the factor is 484 / 1000.
        if (MulDiv(h, cw, w) > ch) cw -= ScrollBarExtent();
        return double(cw) / w;
    case kImageFitHeight:
        if (ch <= 0) return m_zoom;
        if (MulDiv(w, ch, h) > cw) ch -= ScrollBarExtent();
        return double(ch) / h;
    default:
        return m_zoom;
    }
}

// Records the mode without resizing. A fixed scale leaves m_fitWindowToImage alone, the two window
// commands switch it, and other modes clear it.
void CGFLViewer::SetImageMode(uint32_t command)
{
    if (command >= ID_SCALE_FIRST && command <= ID_SCALE_LAST) {
        m_imageMode = command;
    } else if (command == kImageNoFit) {
        m_imageMode = ID_SCALE_FIRST;
        m_fitWindowToImage = false;
    } else if (command == kImageFitWindowToImage) {
        m_imageMode = ID_SCALE_FIRST;
        m_fitWindowToImage = true;
    } else {
        m_imageMode = command;
        m_fitWindowToImage = false;
    }
}

void CGFLViewer::UpdateScrollForDisplay()
{
    if (m_inScrollUpdate || m_display == nullptr) return;
    // Changing the ranges can show or hide a bar, which resizes the viewport and leads back here
    // through resizeEvent; the flag stops that second round.
    m_inScrollUpdate = true;
    UpdateScrollSize(m_display->Width, m_display->Height);
    m_inScrollUpdate = false;
}

// Stores the mode, rescales, resizes the frame if it follows the picture, and then updates the
// scroll bars. While hidden or empty it returns true without storing the mode. False means the
// resize failed and the user was told.
bool CGFLViewer::ApplyImageMode(uint32_t command)
{
    if (isHidden() || m_image == nullptr) return true;
    SetImageMode(command);
    // These two only change whether the frame follows the picture; the zoom stays.
    if (command != kImageNoFit && command != kImageFitWindowToImage) {
        m_zoom = FitFactor(command, m_image->Width, m_image->Height);
        if (ResizeDisplay(Times(m_image->Width, m_zoom), Times(m_image->Height, m_zoom), false) != 0) {
            MemoryMessage();
            return false;
        }
    }
    if (m_fitWindowToImage && m_display != nullptr) RequestOwnFrameSize(m_display->Width, m_display->Height);
    UpdateScrollForDisplay();
    return true;
}

void CGFLViewer::ZoomStep(int direction)
{
    if (m_image == nullptr) return;
    // Finer steps at small sizes: 0.5 goes to 0.4, but 0.15 goes to 0.14.
    const double step = m_zoom > 0.2 ? 0.1 : 0.01;
    if (direction > 0) {
        m_zoom += step;
    } else {
        m_zoom = std::max(0.01, m_zoom - step);
        const double zoom = m_zoom;
        // A side that would fall under 10 pixels sets the zoom instead: a 200 x 400 picture at
        // 0.04 would be 8 wide, so the zoom becomes 10 / 200 = 0.05.
        if (m_image->Width * zoom < 10) m_zoom = 10.0 / m_image->Width;
        if (m_image->Height * zoom < 10) m_zoom = 10.0 / m_image->Height;
    }
    SetDisplaySize(Times(m_image->Width, m_zoom), Times(m_image->Height, m_zoom));
}

bool CGFLViewer::SetDisplaySize(int width, int height)
{
    if (m_fullScreen) return false;
    if (ResizeDisplay(width, height, false) != 0) {
        MemoryMessage();
        return false;
    }
    // The frame is sized before the scroll bars, whose ranges depend on the viewport.
    if (m_fitWindowToImage && m_display != nullptr) RequestOwnFrameSize(m_display->Width, m_display->Height);
    UpdateScrollForDisplay();
    return true;
}

// Sizes the frame to the picture, or to the largest size of the same shape the work area allows.
// The mode becomes fit to window even when false is returned for lack of usable rectangles.
bool CGFLViewer::AutoFitWindow()
{
    if (m_image == nullptr) return false;
    m_imageMode = kImageFitToWindow;
    RECT area{};
    if (!GetTaskbarAwareWorkArea(&area) || Frame() == nullptr) return false;
    const QRect frame = ScreenRect(Frame());
    const QRect viewer = ScreenRect(this);
    if (frame.isEmpty() || viewer.isEmpty()) return false;
    // The frame's borders and other parts are what it has beyond the viewer: a 1920 wide area with
    // an 816 wide frame around an 800 wide viewer leaves 1904.
    const int maxWidth = (area.right - area.left) - (frame.width() - viewer.width());
    const int maxHeight = (area.bottom - area.top) - (frame.height() - viewer.height());
    if (maxWidth <= 0 || maxHeight <= 0) return false;
    const int w = m_image->Width;
    const int h = m_image->Height;
    if (w <= maxWidth && h <= maxHeight) {
        RequestOwnFrameSize(w, h);
        return true;
    }
    // The larger ratio rules: 3808 x 1000 in 1904 x 980 gives s = 2 and a request for 1904 x 500.
    const double s = std::max(double(w) / maxWidth, double(h) / maxHeight);
    // Sent without the guard of RequestOwnFrameSize, so the resize that follows can reach
    // OnSizeImage and scale the picture down.
    RequestFrameSize(static_cast<int>(w / s), static_cast<int>(h / s));
    return true;
}

// Asks for a frame size without letting the resulting resize refit the picture. The flag covers
// resizes that happen during the call; m_requestedSize covers events that arrive after it. A
// refused request leaves an invalid size, so no event is waited for.
void CGFLViewer::RequestOwnFrameSize(int width, int height)
{
    m_inSizeRequest = true;
    const bool accepted = RequestFrameSize(width, height);
    m_inSizeRequest = false;
    m_requestedSize = accepted ? QSize(width, height) : QSize();
    m_requestedSince.start();
}

void CGFLViewer::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_requestedSize.isValid()) {
        // For one second after a request, resize events are taken as its result and ignored. The
        // event with the exact size ends the wait; after that second the next event is handled
        // normally.
        if (m_requestedSince.elapsed() < 1000) {
            if (event->size() == m_requestedSize) m_requestedSize = QSize();
            return;
        }
        m_requestedSize = QSize();
    }
    OnSizeImage();
}

// Reacts to a resize the viewer did not ask for. The four fit modes rescale the picture; other
// modes only get new scroll ranges.
void CGFLViewer::OnSizeImage()
{
    if (m_inSizeRequest || isMinimized() || m_image == nullptr || ActivationSuspended() > 0) return;
    m_inSizeRequest = true;
    bool ok = true;
    if (!m_inScrollUpdate && (m_imageMode == kImageFitToWindow || m_imageMode == kImageFitLargeOnly ||
                              m_imageMode == kImageFitWidth || m_imageMode == kImageFitHeight)) {
        m_zoom = FitFactor(m_imageMode, m_image->Width, m_image->Height);
        if (ResizeDisplay(Times(m_image->Width, m_zoom), Times(m_image->Height, m_zoom), true) != 0) {
            MemoryMessage();
            ok = false;
        }
    }
    if (ok) {
        // The frame now has a size of its own, so it no longer follows the picture.
        m_fitWindowToImage = false;
        UpdateScrollForDisplay();
    }
    m_inSizeRequest = false;
}

void CGFLViewer::UpdateScrollSize(int cx, int cy)
{
    const int extent = ScrollBarExtent();
    int availableWidth = viewport()->width() + (HasScrollBar(this, true) ? extent : 0);
    int availableHeight = viewport()->height() + (HasScrollBar(this, false) ? extent : 0);
    bool horizontal = false;
    bool vertical = false;
    // One bar can make the other necessary, hence two passes. For 495 x 450 in 500 x 400 with 16
    // pixel bars, the first pass adds the vertical bar and leaves 484 of width, so the second adds
    // the horizontal one; the vertical range then ends at 450 - 384 = 66.
    for (int pass = 0; pass < 2; ++pass) {
        if (!horizontal && cx > availableWidth) {
            horizontal = true;
            availableHeight -= extent;
        }
        if (!vertical && cy > availableHeight) {
            vertical = true;
            availableWidth -= extent;
        }
    }
    const auto set = [](QScrollBar* bar, bool needed, int size, int available) {
        const int value = bar->value();
        bar->setRange(0, needed ? std::max(0, size - available) : 0);
        bar->setPageStep(needed ? available : 1);
        bar->setSingleStep(std::max(size / 100, 1));
        // setValue keeps the old position where the new range allows it and clamps it otherwise.
        bar->setValue(value);
    };
    set(horizontalScrollBar(), horizontal, cx, availableWidth);
    set(verticalScrollBar(), vertical, cy, availableHeight);
    viewport()->update();
}

QSize CGFLViewer::SizeToShow() const
{
    if (m_display == nullptr && m_image == nullptr) return QSize(0, 0);
    if (!m_fullScreen) return QSize(GetDisplayWidth(), GetDisplayHeight());
    const int cw = viewport()->width();
    const int ch = viewport()->height();
    const int w = m_image->Width;
    const int h = m_image->Height;
    // In full screen a picture is shrunk to fit but not enlarged: 3840 x 1080 on 1920 x 1080 gives
    // s = 2 and 1920 x 540.
    if (w <= cw && h <= ch) return QSize(w, h);
    if (cw <= 0 || ch <= 0) return QSize(0, 0);
    const double s = std::max(double(w) / cw, double(h) / ch);
    return QSize(std::min(cw, static_cast<int>(w / s)), std::min(ch, static_cast<int>(h / s)));
}

void CGFLViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::black);
    if (m_image == nullptr || m_display == nullptr || m_dibHeader == nullptr) return;
    const QSize show = SizeToShow();
    // A picture narrower than the view is centred, 600 in 800 starting at 100; a wider one starts
    // at 0 and is shifted by the scroll value.
    const int x = std::max(0, (viewport()->width() - show.width()) / 2) - horizontalScrollBar()->value();
    const int y = std::max(0, (viewport()->height() - show.height()) / 2) - verticalScrollBar()->value();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_fullScreen);
    painter.drawImage(QRect(x, y, show.width(), show.height()), DibImage(m_display, m_dibHeader));
}

// The picture is drawn at an offset taken from the scroll bars, so a full repaint replaces the
// base class's moving of the contents.
void CGFLViewer::scrollContentsBy(int, int) { viewport()->update(); }

void CGFLViewer::ToggleFullScreen()
{
    QWidget* frame = Frame();
    if (frame == nullptr) return;
    // An empty saved rectangle means the frame is in its window, so this toggle enters full
    // screen. The flag is set before the switch because GetMaxSize and SizeToShow read it.
    m_fullScreen = SavedFrameRect().isEmpty() || SavedFrameRect().isNull();
    if (m_fullScreen)
        EnterFullScreen(&SavedFrameRect(), frame, this);
    else
        LeaveFullScreen(&SavedFrameRect(), frame);
    if (m_image != nullptr) {
        const QSize show = SizeToShow();
        ResizeDisplayBitmap(show.width(), show.height());
        UpdateScrollForDisplay();
    }
}

QSize CGFLViewer::GetMaxSize()
{
    QSize size(-1, -1);
    if (m_fullScreen && FullScreenFrameSize(Frame(), this, &size)) return size;
    return QSize(-1, -1);
}

bool CGFLViewer::Activate()
{
    m_placement.Load(kViewerKeyPath, kImageViewerPrefix, HKEY_CURRENT_USER);
    if (Frame() != nullptr) m_placement.Apply(Frame(), SW_SHOW);
    m_imageMode = m_placement.GetImageMode() != 0 ? m_placement.GetImageMode() : kImageFitToWindow;
    show();
    // The fit sets the mode to fit to window, so a pending fit overrides the stored mode read
    // above.
    if (m_autoFitPending) {
        AutoFitWindow();
        m_autoFitPending = false;
    }
    // A stored value outside the scale and fit commands falls back to fit to window.
    if (m_imageMode < ID_SCALE_FIRST || m_imageMode > ID_FIT_LAST) m_imageMode = kImageFitToWindow;
    ApplyImageMode(m_imageMode);
    EnableImageCommands(true);
    return true;
}

bool CGFLViewer::onCommand(uint32_t id)
{
    if (id == kCmdZoomOut || id == kCmdZoomIn) {
        // Zoom, scale and fit commands are ignored in full screen but still count as handled.
        if (m_fullScreen) return true;
        // Leaves the fit modes, so a later resize does not undo the user's zoom.
        m_imageMode = id;
        ZoomStep(id == kCmdZoomIn ? 1 : -1);
        return true;
    }
    if (id == ID_FIT_AUTO) {
        if (m_fullScreen || isHidden()) return true;
        AutoFitWindow();
        UpdateScrollForDisplay();
        return true;
    }
    if ((id >= ID_SCALE_FIRST && id <= ID_SCALE_LAST) || (id >= ID_FIT_FIRST && id <= ID_FIT_LAST)) {
        if (!m_fullScreen) ApplyImageMode(id);
        return true;
    }
    return false;
}

void CGFLViewer::UpdateImageCommands()
{
    const int dw = GetDisplayWidth(), dh = GetDisplayHeight();
    const int iw = GetImageWidth(), ih = GetImageHeight();
    // Computes each scale's size in integers, so 32853 takes 1000 to 666. Marks compare sizes and
    // not the last command, so a zoom step that lands on the same size is marked too.
    const auto rule = [](uint32_t id, int s) -> int {
        switch (id) {
        case 32830:
            return s;
        case 32831:
            return static_cast<int>(s * 1.5);
        case 32850:
            return s * 9 / 10;
        case 32851:
            return s * 4 / 5;
        case 32852:
            return s * 3 / 4;
        case 32853:
            return s * 2 / 3;
        case 32854:
            return s / 2;
        case 32855:
            return s * 2 / 5;
        case 32856:
            return s / 3;
        case 32857:
            return s / 4;
        case 32858:
            return s / 5;
        case 32859:
            return s * 3 / 20;
        case 32860:
            return s / 10;
        case 32861:
            return s / 20;
        default:
            return s * static_cast<int>(id - 32830);  // 200% to 1000%
        }
    };
    // Without a picture all sizes are -1 and would match 32830, so the iw test keeps the marks
    // off.
    for (uint32_t id = 32830; id <= 32840; ++id) UISetCheck(id, iw >= 0 && dw == rule(id, iw) && dh == rule(id, ih));
    for (uint32_t id = 32850; id <= 32861; ++id) UISetCheck(id, iw >= 0 && dw == rule(id, iw) && dh == rule(id, ih));
    UISetCheck(kImageNoFit, !m_fitWindowToImage);
    UISetCheck(kImageFitWindowToImage, m_fitWindowToImage);
    for (uint32_t id : {kImageFitToWindow, kImageFitLargeOnly, kImageFitWidth, kImageFitHeight})
        UISetCheck(id, m_imageMode == id);
    UISetCheck(ID_FIT_AUTO, false);
    for (uint32_t id : {32791u, 32790u, 32792u, 32776u}) UIEnable(id, false);
    UIEnable(kCmdFullScreen, m_image != nullptr);
    UIEnable(kCmdLeaveFullScreen, m_image != nullptr);
}
