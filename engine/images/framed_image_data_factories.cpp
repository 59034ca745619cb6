/*
 * Filters before handing over: a null archive, a null status or another data kind returns before
 * CreateImageDataReader or CreateImageDataBuilder is reached, and it is these two that take the
 * archive.
 */
#include "engine/images/framed_image_data_factories.h"

namespace {

// Dereferences the archive, so both callers test it for null first in the same condition.
bool HoldsFramedImageData(CRArchive* archive) noexcept
{
    ArchiveInfo info;
    archive->GetArchiveInfo(&info);
    return info.formatB == kImageDataFramed;
}

}  // namespace

CRFramedImageDataReaderImp* CreateFramedImageDataReader(ImgStatus* status, CRArchive* archiveReader,
                                                        const uint8_t keyRecord[40]) noexcept
{
    if (archiveReader == nullptr || status == nullptr || !HoldsFramedImageData(archiveReader)) return nullptr;
    return CreateImageDataReader(status, archiveReader, keyRecord);
}

CRFramedImageDataBuilderImp* CreateFramedImageDataBuilder(ImgStatus* status, CRArchive* archiveBuilder,
                                                          const uint8_t keyRecord[40]) noexcept
{
    if (archiveBuilder == nullptr || status == nullptr || !HoldsFramedImageData(archiveBuilder)) return nullptr;
    return CreateImageDataBuilder(status, archiveBuilder, keyRecord);
}

bool GetMemoryLogText(uint32_t which, CTypedArray<>* out) noexcept
{
    (void)which;
    // Callers get an empty array, whatever it held before.
    if (out != nullptr) out->Remove(0, out->Count());
    return false;
}
