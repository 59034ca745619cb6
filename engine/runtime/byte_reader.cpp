#include "engine/runtime/byte_reader.h"

#include <cstring>

ByteReader::ByteReader(const void* data, size_t size) noexcept
    : m_data(static_cast<const uint8_t*>(data)), m_size(data != nullptr ? size : 0)
{
}

bool ByteReader::Seek(size_t position) noexcept
{
    if (m_failed || position > m_size) {
        m_failed = true;
        return false;
    }
    m_position = position;
    return true;
}

bool ByteReader::Skip(size_t n) noexcept { return ReadView(n) != nullptr; }

uint64_t ByteReader::ReadLittle(unsigned bytes) noexcept
{
    const uint8_t* at = ReadView(bytes);
    uint64_t value = 0;
    for (unsigned i = 0; at != nullptr && i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

uint64_t ByteReader::ReadBig(unsigned bytes) noexcept
{
    const uint8_t* at = ReadView(bytes);
    uint64_t value = 0;
    for (unsigned i = 0; at != nullptr && i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

uint8_t ByteReader::ReadU8() noexcept { return static_cast<uint8_t>(ReadLittle(1)); }
uint16_t ByteReader::ReadU16() noexcept { return static_cast<uint16_t>(ReadLittle(2)); }
uint32_t ByteReader::ReadU32() noexcept { return static_cast<uint32_t>(ReadLittle(4)); }
uint64_t ByteReader::ReadU64() noexcept { return ReadLittle(8); }
uint16_t ByteReader::ReadU16BE() noexcept { return static_cast<uint16_t>(ReadBig(2)); }
uint32_t ByteReader::ReadU32BE() noexcept { return static_cast<uint32_t>(ReadBig(4)); }
uint64_t ByteReader::ReadU64BE() noexcept { return ReadBig(8); }

bool ByteReader::ReadBytes(void* out, size_t n) noexcept
{
    if (!Has(n) || (out == nullptr && n != 0)) {
        m_failed = true;
        if (out != nullptr) std::memset(out, 0, n);
        return false;
    }
    if (n != 0) std::memcpy(out, m_data + m_position, n);
    m_position += n;
    return true;
}

const uint8_t* ByteReader::ReadView(size_t n) noexcept
{
    if (!Has(n)) {
        m_failed = true;
        return nullptr;
    }
    // An empty run of an empty block still answers a valid address.
    static const uint8_t kNothing = 0;
    const uint8_t* view = m_data != nullptr ? m_data + m_position : &kNothing;
    m_position += n;
    return view;
}

ByteReader ByteReader::SubReader(size_t n) noexcept
{
    const uint8_t* view = ReadView(n);
    if (view == nullptr) {
        ByteReader failed;
        failed.m_failed = true;
        return failed;
    }
    return ByteReader(view, n);
}
