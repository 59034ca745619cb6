// A read-only IImgIO over the fuzzer's bytes, shared by the image targets.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/images/img_archive.h"
#include "engine/images/tests/one_volume_archive.h"
#include "engine/io/img_io.h"

namespace fuzz_img {

// Borrows the bytes without copying or freeing them, so they must outlive the source. Reads stop
// at the end of the data, and both ways of writing are refused with an error status.
class FuzzSource : public IImgIO {
public:
    // A null pointer is fine with size 0, because Read then returns before it touches the data.
    FuzzSource(const uint8_t* d, size_t n) : m_data(d), m_size(n) {}
    uint64_t GetSize() noexcept override { return m_size; }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        if (offset >= m_size) {
            status->Set(0x2B810000);
            return 0;
        }
        // Subtracting cannot wrap, as offset is below m_size here, while offset + size could
        // overflow for a huge offset. With 10 bytes, a read of 8 at offset 6 copies 4.
        const uint64_t n = size < m_size - offset ? size : m_size - offset;
        std::memcpy(buffer, m_data + offset, size_t(n));
        // A short read delivers its bytes and still sets the error, so callers must look at both
        // the count and the status.
        if (n < size)
            status->Set(0x2B810000);
        else
            status->Clear();
        return uint32_t(n);
    }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return m_size; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void*, uint32_t, ImgStatus* status) noexcept override
    {
        status->Set(0x100000);
        return 0;
    }
    uint32_t Finish(void*, uint32_t, ImgStatus* status) noexcept override
    {
        // Finishing succeeds although nothing can be appended, since there is nothing left to
        // write out.
        status->Clear();
        return 0;
    }
    bool IsWritable() noexcept override { return false; }
    uint32_t WriteAt(const void*, int64_t, uint32_t, ImgStatus* status) noexcept override
    {
        status->Set(0x100000);
        return 0;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// The same bytes as a one-volume archive of framed image data.
class FuzzArchive : public img_test::OneVolumeArchive {
public:
    // The base is constructed before m_source, so its constructor may keep this pointer but must
    // not read through it.
    FuzzArchive(const uint8_t* d, size_t n) : OneVolumeArchive(&m_source, 3, 1), m_source(d, n) {}
    uint64_t GetMaxSize() noexcept override { return m_source.GetSize(); }
    uint32_t Finish(void* b, uint32_t n, ImgStatus* status) noexcept override { return m_source.Finish(b, n, status); }
    bool IsWritable() noexcept override { return false; }

private:
    FuzzSource m_source;
};

}  // namespace fuzz_img
