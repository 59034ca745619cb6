// CGFLViewer: the picture viewer. It reads the whole previewed file into one
// buffer (at most 100 MiB), decodes it once through the imaging library,
// keeps a scaled copy for display, and offers zoom steps, fixed scales,
// fit rules, scrolling and full screen. The picture's bytes are outside
// input: every failure of the load leaves the viewer empty.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QRect>

#include <cstdint>

#include "platform/frame/gfl.h"
#include "viewer/app/base_viewer.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/viewer_placement.h"

class CRClientFile;

constexpr uint64_t kMaxImageFileSize = 104857600;  // 100 MiB
constexpr uint32_t kImageFitToWindow = 32874;
constexpr uint32_t kImageNoFit = 32873;
constexpr uint32_t kImageFitWindowToImage = 32875;
constexpr uint32_t kImageFitLargeOnly = 32876;
constexpr uint32_t kImageFitWidth = 32877;
constexpr uint32_t kImageFitHeight = 32878;

#pragma pack(push, 1)
struct DibRgbQuad {
    uint8_t blue, green, red, reserved;
};
// BITMAPINFOHEADER followed by 256 colours: 1,064 bytes.
struct DibHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    DibRgbQuad colours[256];
};
#pragma pack(pop)
static_assert(sizeof(DibHeader) == 1064);

// A new zero-filled header describing the bitmap (null when it cannot be
// allocated); released with free.
DibHeader* BuildDibHeader(const GFL_BITMAP* bitmap);
// The factor of a scale command; 1 for any other id.
double ScaleFactor(uint32_t command);
// The bitmap's pixels as its header describes them (for painting).
QImage DibImage(const GFL_BITMAP* bitmap, const DibHeader* header);

class CGFLViewer final : public QAbstractScrollArea, public CBaseViewer, public CommandReceiver {
public:
    explicit CGFLViewer(QWidget* parent = nullptr);
    ~CGFLViewer() override;

    bool OpenImage(CRClientFile* file);

    virtual bool SetDisplaySize(int width, int height);
    int GetDisplayWidth() const;
    int GetDisplayHeight() const;
    int GetImageWidth() const;
    int GetImageHeight() const;

    void CloseFile() override { ClearImage(); }
    bool Activate() override;
    QSize GetMinSize() override { return QSize(10, 10); }
    QSize GetMaxSize() override;
    QWidget* GetHwnd() override { return this; }
    bool IsFullScreen() override { return m_fullScreen; }
    void ToggleFullScreen() override;
    void UpdateUIState() override { UpdateImageCommands(); }
    bool onCommand(uint32_t id) override;

    double Zoom() const { return m_zoom; }
    void SetZoomForTest(double zoom) { m_zoom = zoom; }
    uint32_t ImageMode() const { return m_imageMode; }
    bool FitWindowToImage() const { return m_fitWindowToImage; }
    bool Loaded() const { return m_loaded; }
    const DibHeader* Header() const { return m_dibHeader; }
    const GFL_BITMAP* Display() const { return m_display; }
    const GFL_BITMAP* Image() const { return m_image; }
    CViewerPlacement& Placement() { return m_placement; }

    bool ApplyImageMode(uint32_t command);
    void ZoomStep(int direction);
    bool AutoFitWindow();
    double FitFactor(uint32_t mode, int w, int h);
    QSize SizeToShow() const;
    void UpdateImageCommands();
    // The memory message; the test hook replaces the box.
    static void SetMemoryMessageForTest(void (*message)(QWidget*));

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool LoadImageFromFile(CRClientFile* file);
    void ClearImage();
    GFL_ERROR ResizeDisplayBitmap(int width, int height);
    GFL_ERROR ResizeDisplay(int width, int height, bool invalidate);
    void SetImageMode(uint32_t command);
    void UpdateScrollSize(int cx, int cy);
    void UpdateScrollForDisplay();
    void OnSizeImage();
    // Asks the frame for a viewer of this size with the viewer's own size
    // rules kept out of the resulting size change. A top-level window gets
    // its new size back from the window system after the request, and may
    // pass through other sizes first: until the asked size has come (for at
    // most a second) those changes are the request's too.
    void RequestOwnFrameSize(int width, int height);
    void MemoryMessage();
    QWidget* Frame() const { return parentWidget(); }

    double m_zoom = 1.0;
    GFL_BITMAP* m_image = nullptr;
    GFL_BITMAP* m_display = nullptr;
    DibHeader* m_dibHeader = nullptr;
    GFL_BITMAP* m_backup = nullptr;
    bool m_loaded = false;
    bool m_fullScreen = false;
    bool m_inSizeRequest = false;
    QSize m_requestedSize;  // the size a request still waits for
    QElapsedTimer m_requestedSince;
    bool m_inScrollUpdate = false;
    uint32_t m_imageMode = kImageFitToWindow;
    bool m_autoFitPending = false;
    bool m_fitWindowToImage = false;
    CViewerPlacement m_placement;
};

// The frame's saved rectangle from before full screen (empty when off).
QRect& SavedFrameRect();
