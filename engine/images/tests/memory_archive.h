// A one-volume archive over memory for the image-data tests: a CRArchive
// whose data format word can be chosen.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/images/tests/image_test_support.h"
#include "engine/images/tests/one_volume_archive.h"

namespace img_test {

class MemoryArchive : public OneVolumeArchive {
public:
    explicit MemoryArchive(std::vector<uint8_t>* bytes, uint32_t formatB = 3, uint64_t id = 0x1122334455667788ull)
        : OneVolumeArchive(&m_io, formatB, id), m_bytes(bytes)
    {
        m_io.bytes.swap(*m_bytes);
    }
    ~MemoryArchive() override { m_bytes->swap(m_io.bytes); }
    uint32_t finishCalls = 0;

    uint64_t GetMaxSize() noexcept override { return ~0ull; }
    uint32_t Finish(void*, uint32_t, ImgStatus* status) noexcept override
    {
        ++finishCalls;
        status->Clear();
        return 0;
    }
    bool IsWritable() noexcept override { return true; }

private:
    std::vector<uint8_t>* m_bytes;
    MemoryImgIO m_io;
};

}  // namespace img_test
