// The picture viewer's decoding of outside bytes: load, DIB header, a
// scaled copy and its drawing form.
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

#include "platform/frame/gfl.h"
#include "viewer/app/gfl_viewer.h"

// Decodes the input as a picture, then builds the DIB header and drawing form of a reduced copy
// and of the picture itself. Qt and the library are set up once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    gflLibraryInit();
    gflSetAllocationLimitForTest(8);  // keeps each run small
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20) return 0;
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    GFL_BITMAP* bitmap = nullptr;
    if (gflLoadBitmapFromMemory(data, static_cast<uint32_t>(size), &bitmap, &params, nullptr) != 0) return 0;
    DibHeader* header = BuildDibHeader(bitmap);
    GFL_BITMAP* scaled = nullptr;
    // Each side is capped on its own, so proportions can change: 200 by 50 becomes 64 by 50.
    const int width = bitmap->Width > 64 ? 64 : bitmap->Width;
    const int height = bitmap->Height > 64 ? 64 : bitmap->Height;
    if (gflResize(bitmap, &scaled, width, height, 1, 0) == 0) {
        DibHeader* scaledHeader = BuildDibHeader(scaled);
        DibImage(scaled, scaledHeader);
        std::free(scaledHeader);
        gflFreeBitmapData(scaled);
    }
    // Multiplied in 64 bits so that large sides cannot overflow int; 1024 by 1024 is still drawn,
    // one more row is not.
    if (int64_t(bitmap->Width) * bitmap->Height <= 1 << 20) DibImage(bitmap, header);
    std::free(header);
    gflFreeBitmap(bitmap);
    return 0;
}
