// Builds MFT file records attribute by attribute for the parser tests, and
// protects multi-sector structures with their update sequence.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/byte_order.h"

namespace ntfs_tests {

// Moves each stride's last word into the array and writes the sequence
// number in its place.
inline void Protect(uint8_t* bytes, uint32_t size, uint16_t offset, uint16_t usn = 0x0102)
{
    const uint16_t count = uint16_t(size / 512 + 1);
    PutLe16(bytes + 4, offset);
    PutLe16(bytes + 6, count);
    PutLe16(bytes + offset, usn);
    for (uint32_t i = 1; i < count; ++i) {
        std::memcpy(bytes + offset + 2 * i, bytes + 512 * i - 2, 2);
        PutLe16(bytes + 512 * i - 2, usn);
    }
}

// to += from (without vector::insert, which GCC 12's bounds warning
// misreads after inlining).
inline void AppendBytes(std::vector<uint8_t>& to, const std::vector<uint8_t>& from)
{
    const size_t at = to.size();
    to.resize(at + from.size());
    if (!from.empty()) std::memcpy(&to[at], from.data(), from.size());
}

inline std::vector<uint8_t> Utf16(const std::u16string& s)
{
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// A $FILE_NAME value: parent, name length and namespace, then the name.
inline std::vector<uint8_t> FileNameValue(uint64_t parent, const std::u16string& name, uint8_t space = 1)
{
    std::vector<uint8_t> v(0x42, 0);
    std::memcpy(v.data(), &parent, 6);
    v[0x40] = uint8_t(name.size());
    v[0x41] = space;
    const std::vector<uint8_t> units = Utf16(name);
    AppendBytes(v, units);
    return v;
}

class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t size = 1024, uint16_t usaOffset = 0x30, int64_t number = 40, uint16_t flags = 1)
        : m_bytes(size, 0), m_usaOffset(usaOffset)
    {
        std::memcpy(m_bytes.data(), "FILE", 4);
        m_at = (usaOffset + 2 * (size / 512 + 1) + 7) & ~7u;
        PutLe16(&m_bytes[0x14], uint16_t(m_at));
        PutLe16(&m_bytes[0x16], flags);
        PutLe32(&m_bytes[0x1C], size);
        if (usaOffset >= 48) PutLe32(&m_bytes[0x2C], uint32_t(number));
    }

    RecordBuilder& Resident(uint32_t type, const std::vector<uint8_t>& value, const std::u16string& name = u"",
                            uint16_t id = 0)
    {
        const uint32_t nameOffset = 0x18, valueOffset = (nameOffset + 2 * uint32_t(name.size()) + 7) & ~7u;
        const uint32_t length = (valueOffset + uint32_t(value.size()) + 7) & ~7u;
        uint8_t* a = Room(length);
        PutLe32(a, type);
        PutLe32(a + 4, length);
        a[9] = uint8_t(name.size());
        PutLe16(a + 0x0A, uint16_t(nameOffset));
        PutLe16(a + 0x0E, id != 0 ? id : m_nextId++);
        PutLe32(a + 0x10, uint32_t(value.size()));
        PutLe16(a + 0x14, uint16_t(valueOffset));
        const std::vector<uint8_t> units = Utf16(name);
        if (!units.empty()) std::memcpy(a + nameOffset, units.data(), units.size());
        if (!value.empty()) std::memcpy(a + valueOffset, value.data(), value.size());
        return *this;
    }

    RecordBuilder& NonResident(uint32_t type, const std::vector<uint8_t>& pairs, int64_t lastVcn, int64_t allocated,
                               int64_t dataSize, uint16_t unit = 0, uint16_t flags = 0,
                               const std::u16string& name = u"", int64_t startVcn = 0)
    {
        const uint32_t nameOffset = 0x40, pairsOffset = (nameOffset + 2 * uint32_t(name.size()) + 7) & ~7u;
        const uint32_t length = (pairsOffset + uint32_t(pairs.size()) + 7) & ~7u;
        uint8_t* a = Room(length);
        PutLe32(a, type);
        PutLe32(a + 4, length);
        a[8] = 1;
        a[9] = uint8_t(name.size());
        PutLe16(a + 0x0A, uint16_t(nameOffset));
        PutLe16(a + 0x0C, flags);
        PutLe16(a + 0x0E, m_nextId++);
        PutLe64(a + 0x10, startVcn);
        PutLe64(a + 0x18, lastVcn);
        PutLe16(a + 0x20, uint16_t(pairsOffset));
        PutLe16(a + 0x22, unit);
        PutLe64(a + 0x28, allocated);
        PutLe64(a + 0x30, dataSize);
        PutLe64(a + 0x38, dataSize);
        const std::vector<uint8_t> units = Utf16(name);
        if (!units.empty()) std::memcpy(a + nameOffset, units.data(), units.size());
        if (!pairs.empty()) std::memcpy(a + pairsOffset, pairs.data(), pairs.size());
        return *this;
    }

    // The finished record: end marker, bytes in use, update sequence.
    std::vector<uint8_t> Build(bool protect = true)
    {
        std::vector<uint8_t> out = m_bytes;
        PutLe32(&out[m_at], 0xFFFFFFFF);
        PutLe32(&out[0x18], m_at + 8);
        if (protect) Protect(out.data(), uint32_t(out.size()), m_usaOffset);
        return out;
    }
    uint32_t Offset() const { return m_at; }

private:
    uint8_t* Room(uint32_t length)
    {
        uint8_t* a = &m_bytes[m_at];
        m_at += length;
        return a;
    }

    std::vector<uint8_t> m_bytes;
    uint16_t m_usaOffset;
    uint32_t m_at;
    uint16_t m_nextId = 1;
};

}  // namespace ntfs_tests
