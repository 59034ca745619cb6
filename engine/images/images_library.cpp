/*
 * Small adapters give the image functions the signatures the hooks expect, and one registration
 * call installs them all.
 */
#include "engine/images/images_library.h"

#include "engine/drives/drive_array.h"
#include "engine/images/archive_volume.h"
#include "engine/images/image_computer.h"
#include "engine/images/image_drive.h"
#include "engine/io/image_openers.h"

namespace {

IRIO* OpenImageDrive(IRInfos* infos, void*) noexcept { return CreateImageDriveIo(infos); }

// Hands on DetectArchive's result and drops the details; the header must hold
// kFramedImageHeaderSize bytes.
uint32_t IsFramedHeader(const uint8_t* header) noexcept
{
    ArchiveInfo info;
    return DetectArchive(header, kFramedImageHeaderSize, &info);
}

// The untyped argument must be a CRMultiVolImgCallback pointer or null.
IRInfosRW* MakeImageComputerInfos(void*, const char16_t* path, void* argument) noexcept
{
    return CreateImageComputerInfos(path, static_cast<CRMultiVolImgCallback*>(argument));
}

IRInterface* MakeImageComputer(IRInfos*) noexcept { return CreateImageComputer(); }

}  // namespace

void RegisterImagesLibrary() noexcept
{
    const ImageOpeners openers{OpenImageDrive, IsFramedHeader, MakeImageComputerInfos};
    SetImageOpeners(&openers);
    SetComputerObjectMaker(ComputerMakerKind::Image, MakeImageComputer);
}
