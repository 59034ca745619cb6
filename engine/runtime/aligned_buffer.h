// AlignedBuffer: a heap block whose usable address is rounded up to an
// alignment, for sector-aligned transfers and unit caches.
#pragma once

#include <cstdint>

class AlignedBuffer {
public:
    AlignedBuffer() noexcept = default;
    // Starts empty and allocates; check Size() for the outcome.
    AlignedBuffer(uint32_t size, uint32_t alignment) noexcept;
    ~AlignedBuffer();

    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // Gives the buffer size usable bytes at a multiple of alignment (0 counts
    // as 1); any earlier allocation is freed first. Size 0 allocates nothing.
    // True when the buffer now has the asked size (also for 0); on failure
    // the buffer is empty.
    bool Allocate(uint32_t size, uint32_t alignment) noexcept;

    // Frees the current allocation, empties the buffer, then Allocate.
    bool Reset(uint32_t size, uint32_t alignment) noexcept;

    unsigned char* Data() const noexcept { return m_aligned; }
    uint32_t Size() const noexcept { return m_size; }

private:
    void Release() noexcept;

    unsigned char* m_aligned = nullptr;
    uint32_t m_size = 0;
    void* m_allocation = nullptr;
};
