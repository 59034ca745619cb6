#include "engine/runtime/byte_writer.h"

#include <cstring>

ByteWriter::ByteWriter() noexcept : m_buffer(&m_own) {}

ByteWriter::ByteWriter(CTypedArray<>& target) noexcept : m_buffer(&target) {}

uint8_t* ByteWriter::Extend(size_t n) noexcept
{
    if (m_failed) return nullptr;
    const uint32_t count = m_buffer->Count();
    if (n > UINT32_MAX - count || !m_buffer->InsertSpace(count, static_cast<uint32_t>(n))) {
        m_failed = true;
        return nullptr;
    }
    // A run of 0 bytes leaves the buffer as it was; its address is not used.
    return m_buffer->Data() != nullptr ? m_buffer->Data() + count : nullptr;
}

bool ByteWriter::WriteLittle(uint64_t value, unsigned bytes) noexcept
{
    uint8_t* out = Extend(bytes);
    if (out == nullptr) return false;
    for (unsigned i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

bool ByteWriter::WriteBig(uint64_t value, unsigned bytes) noexcept
{
    uint8_t* out = Extend(bytes);
    if (out == nullptr) return false;
    for (unsigned i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    return true;
}

bool ByteWriter::WriteBytes(const void* data, size_t n) noexcept
{
    if (m_failed) return false;
    if (n == 0) return true;
    if (data == nullptr) {
        m_failed = true;
        return false;
    }
    uint8_t* out = Extend(n);
    if (out == nullptr) return false;
    std::memcpy(out, data, n);
    return true;
}

bool ByteWriter::WriteZeros(size_t n) noexcept
{
    if (m_failed) return false;
    if (n == 0) return true;
    uint8_t* out = Extend(n);
    if (out == nullptr) return false;
    std::memset(out, 0, n);
    return true;
}

bool ByteWriter::PatchU32(size_t position, uint32_t value) noexcept
{
    if (m_failed || position > m_buffer->Count() || m_buffer->Count() - position < 4) {
        m_failed = true;
        return false;
    }
    uint8_t* out = m_buffer->Data() + position;
    for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}
