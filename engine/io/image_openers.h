// The openers of disk images and image archives. They live with the image
// subsystem, which sits above this library: it registers them here at
// start-up, and the I/O objects call them through these entry points. Until
// they are registered every object answers "not an image": no image drive,
// no framed header, no image computer.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/objects/infos.h"

struct ImageOpeners {
    // The IRIO of an image drive object for the set (DI_IMG_OBJ_NUM,
    // DI_IMG_IO_OBJ_TYPE), or null.
    IRIO* (*openImageDrive)(IRInfos* infos, void* context) noexcept;
    // 2 when the 52 bytes begin a framed image archive.
    uint32_t (*isFramedImageHeader)(const uint8_t* header) noexcept;
    // The property set of an image computer for the archive at the path, or
    // null.
    IRInfosRW* (*createImageComputerInfos)(void* context, const char16_t* path, void* argument) noexcept;
};

constexpr uint32_t kFramedImageHeaderSize = 52;
constexpr uint32_t kFramedImageHeaderFound = 2;

// Registers the openers (copied); null goes back to "not an image".
void SetImageOpeners(const ImageOpeners* openers) noexcept;

IRIO* OpenImageDriveFromInfos(IRInfos* infos, void* context) noexcept;
// 2 for a framed image archive header, another value otherwise (also for a
// null header).
uint32_t IsFramedImageHeader(const uint8_t* header) noexcept;
IRInfosRW* CreateImageComputerInfos(void* context, const char16_t* path, void* argument) noexcept;
