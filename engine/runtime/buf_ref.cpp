#include "engine/runtime/buf_ref.h"

#include <cstdlib>

CABuf::CABuf(uint32_t bytes) noexcept { Alloc(bytes); }

CABuf::~CABuf() { Free(); }

bool CABuf::Alloc(uint32_t bytes) noexcept
{
    Free();
    if (bytes == 0) return true;
    m_data = std::malloc(bytes);
    if (m_data) m_size = bytes;
    return m_size == bytes;
}

void CABuf::Free() noexcept
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}
