// A one-volume archive over memory for the image-data tests: a CRArchive
// whose data format word can be chosen.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/images/img_archive.h"
#include "engine/images/tests/image_test_support.h"

namespace img_test {

class MemoryArchive : public CRArchive {
public:
    explicit MemoryArchive(std::vector<uint8_t>* bytes, uint32_t formatB = 3, uint64_t id = 0x1122334455667788ull)
        : m_bytes(bytes), m_formatB(formatB), m_id(id)
    {
        m_io.bytes.swap(*m_bytes);
    }
    ~MemoryArchive() override { m_bytes->swap(m_io.bytes); }
    uint32_t finishCalls = 0;

    uint64_t GetSize() noexcept override { return m_io.GetSize(); }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_io.Read(buffer, offset, size, status);
    }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return ~0ull; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_io.Append(buffer, size, status);
    }
    uint32_t Finish(void*, uint32_t, ImgStatus* status) noexcept override
    {
        ++finishCalls;
        status->Clear();
        return 0;
    }
    bool IsWritable() noexcept override { return true; }
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_io.WriteAt(buffer, offset, size, status);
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
    std::vector<uint8_t>* m_bytes;
    MemoryImgIO m_io;
    uint32_t m_formatB;
    uint64_t m_id;
};

}  // namespace img_test
