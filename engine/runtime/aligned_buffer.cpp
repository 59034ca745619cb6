#include "engine/runtime/aligned_buffer.h"

#include <cstdlib>

AlignedBuffer::AlignedBuffer(uint32_t size, uint32_t alignment) noexcept { Allocate(size, alignment); }

AlignedBuffer::~AlignedBuffer() { Release(); }

void AlignedBuffer::Release() noexcept
{
    std::free(m_allocation);
    m_allocation = nullptr;
    m_aligned = nullptr;
    m_size = 0;
}

bool AlignedBuffer::Allocate(uint32_t size, uint32_t alignment) noexcept
{
    // A second Allocate on a filled buffer would otherwise lose the first
    // block.
    Release();
    if (alignment == 0) alignment = 1;
    if (size == 0) return true;
    // Both operands are 32-bit, so the padded size cannot overflow 64 bits.
    const uint64_t padded = uint64_t(size) + alignment - 1;
    if (padded > SIZE_MAX) return false;
    void* block = std::malloc(size_t(padded));
    if (block == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (address + alignment - 1) / alignment * alignment;
    m_allocation = block;
    m_aligned = static_cast<unsigned char*>(block) + (aligned - address);
    m_size = size;
    return true;
}

bool AlignedBuffer::Reset(uint32_t size, uint32_t alignment) noexcept
{
    Release();
    return Allocate(size, alignment);
}
