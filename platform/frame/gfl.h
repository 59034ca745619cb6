// The imaging library of the viewer, shaped after its ten calls: pictures
// are decoded from memory with QImageReader (format from content; Qt's own
// formats and the image-formats plug-ins) into bitmap records whose rows are
// laid out as a bottom-up device-independent bitmap: rows from the bottom
// line up, each padded to a multiple of 4 bytes, 24-bit pixels in blue,
// green, red order, 1-bit and 8-bit pixels as palette indices.
//
// Pictures are outside input: a picture the reader refuses, or one whose
// pixels would pass the reader's allocation limit, fails with a non-zero
// result; nothing is allocated for it.
#pragma once

#include <cstdint>

using GFL_INT16 = int16_t;
using GFL_UINT16 = uint16_t;
using GFL_INT32 = int32_t;
using GFL_ERROR = int16_t;

constexpr GFL_ERROR GFL_NO_ERROR = 0;
constexpr GFL_ERROR GFL_ERROR_FILE_READ = 2;
constexpr GFL_ERROR GFL_ERROR_NO_MEMORY = 3;
constexpr GFL_ERROR GFL_UNKNOWN_FORMAT = 5;
constexpr GFL_ERROR GFL_ERROR_BAD_PARAMETERS = 7;

// Bitmap types.
constexpr GFL_UINT16 GFL_BINARY = 1;
constexpr GFL_UINT16 GFL_GREY = 2;
constexpr GFL_UINT16 GFL_COLORS = 4;
constexpr GFL_UINT16 GFL_BGR = 16;  // 24-bit colour

struct GFL_COLORMAP {
    uint8_t Red[256];
    uint8_t Green[256];
    uint8_t Blue[256];
};

struct GFL_BITMAP {
    GFL_UINT16 Type = 0;
    GFL_INT32 Width = 0;
    GFL_INT32 Height = 0;
    GFL_INT32 BytesPerLine = 0;
    GFL_INT32 ColorUsed = 0;           // palette entries in use
    GFL_COLORMAP* ColorMap = nullptr;  // palette types only
    uint8_t* Data = nullptr;           // the rows, bottom-up
};

struct GFL_LOAD_PARAMS {
    uint32_t Flags = 0;
    GFL_INT32 FormatIndex = -1;
    GFL_INT32 ImageWanted = 0;
    GFL_UINT16 Origin = 0;
    GFL_UINT16 ColorModel = 0;
    uint32_t LinePadding = 0;
};

struct GFL_FILE_INFORMATION;

// The reader's allocation limit in megabytes (pictures whose decoded form
// would need more are refused).
constexpr int kGflAllocationLimitMb = 256;

GFL_ERROR gflLibraryInit();
void gflLibraryExit();
void gflEnableLZW(int enable);
// Adds the folder to Qt's library paths (where image plug-ins are found).
void gflSetPluginsPathname(const char* path);
void gflGetDefaultLoadParams(GFL_LOAD_PARAMS* params);
GFL_ERROR gflLoadBitmapFromMemory(const uint8_t* data, uint32_t length, GFL_BITMAP** bitmap,
                                  const GFL_LOAD_PARAMS* params, GFL_FILE_INFORMATION* info);
// Smooth scaling to width by height (either 0 or below fails). 1-bit and
// palette bitmaps scale into 24-bit colour, grey ones stay grey.
GFL_ERROR gflResize(const GFL_BITMAP* source, GFL_BITMAP** destination, GFL_INT32 width, GFL_INT32 height,
                    uint32_t method, uint32_t flags);
GFL_BITMAP* gflCloneBitmap(const GFL_BITMAP* bitmap);
void gflFreeBitmap(GFL_BITMAP* bitmap);
void gflFreeBitmapData(GFL_BITMAP* bitmap);

// Lowers (or restores) the allocation limit, for fuzzing.
void gflSetAllocationLimitForTest(int megabytes);
// Test view: whether the folder was added by gflSetPluginsPathname.
const char* gflPluginsPathnameForTest();
