// A one-volume archive of framed image data over one IImgIO (not owned),
// for the image-data tests and fuzz targets: its bytes are the volume's;
// it has no parts, and its info names kind 3, format 2.B.16 with the
// format word B and the id it is given. How big it may grow, what Finish
// does and whether it takes writes are the derived archive's.
#pragma once

#include <cstdint>

#include "engine/images/img_archive.h"
#include "engine/io/img_io.h"

namespace img_test {

class OneVolumeArchive : public CRArchive {
public:
    OneVolumeArchive(IImgIO* volume, uint32_t formatB, uint64_t id) : m_volume(volume), m_formatB(formatB), m_id(id) {}

    uint64_t GetSize() noexcept override { return m_volume->GetSize(); }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_volume->Read(buffer, offset, size, status);
    }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_volume->Append(buffer, size, status);
    }
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_volume->WriteAt(buffer, offset, size, status);
    }
    void GetArchiveInfo(ArchiveInfo* out) noexcept override
    {
        out->kind = 3;
        out->formatA = 2;
        out->formatB = m_formatB;
        out->formatC = 16;
        out->archiveId = m_id;
    }
    uint32_t GetVolumeCount() noexcept override { return 1; }
    bool AreAllVolumesOpen() noexcept override { return true; }
    bool AreVolumesOpen(const uint32_t*, uint32_t) noexcept override { return true; }
    const char16_t* GetReplacedFileNames(uint32_t* length) noexcept override
    {
        *length = 0;
        return nullptr;
    }
    const char16_t* GetLastVolumeName() noexcept override { return nullptr; }
    bool DeleteCreatedVolumes() noexcept override { return false; }

private:
    IImgIO* m_volume;
    uint32_t m_formatB;
    uint64_t m_id;
};

}  // namespace img_test
