// A writer of dynamic-disk databases for the tests: records built from a
// description, cut into VBLK blocks (a record may span several), a
// configuration area with its VMDB, the private header, and a whole disk
// image with an MBR of type 0x42.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ldm_test {

using Bytes = std::vector<uint8_t>;

inline void PutBE(Bytes& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

inline void PutBEAt(Bytes& out, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// A variable-length number in the fewest bytes (at least one).
inline void PutVar(Bytes& out, uint64_t value)
{
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) ++n;
    out.push_back(uint8_t(n));
    PutBE(out, value, n);
}

inline void PutString(Bytes& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

inline void Zeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// A record: head (status 0, flags, type), data length, id and name, body.
inline Bytes Record(uint8_t type, uint8_t flags, uint32_t id, const std::string& name, const Bytes& body)
{
    Bytes fields;
    PutVar(fields, id);
    PutString(fields, name);
    fields.insert(fields.end(), body.begin(), body.end());
    Bytes out;
    PutBE(out, 0, 2);
    out.push_back(flags);
    out.push_back(type);
    PutBE(out, fields.size(), 4);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

inline Bytes Partition(uint32_t id, const std::string& name, uint64_t start, uint64_t volumeOffset, uint64_t size,
                       uint32_t componentId, uint32_t diskId, int64_t index = -1)
{
    Bytes body;
    Zeros(body, 12);
    PutBE(body, start, 8);
    PutBE(body, volumeOffset, 8);
    PutVar(body, size);
    PutVar(body, componentId);
    PutVar(body, diskId);
    if (index >= 0) PutVar(body, uint64_t(index));
    return Record(0x33, 0, id, name, body);
}

inline Bytes Component(uint32_t id, const std::string& name, uint8_t componentType, uint32_t children,
                       uint32_t volumeId, bool stripe = false, uint32_t stripeSize = 0, uint32_t columns = 0)
{
    Bytes body;
    PutString(body, "ACTIVE");
    body.push_back(componentType);
    Zeros(body, 4);
    PutVar(body, children);
    Zeros(body, 16);
    PutVar(body, volumeId);
    Zeros(body, 1);
    if (stripe) {
        PutVar(body, stripeSize);
        PutVar(body, columns);
    }
    return Record(0x32, stripe ? 0x10 : 0, id, name, body);
}

inline Bytes Disk(uint32_t id, const std::string& name, const std::string& guidText, const std::string& alternate)
{
    Bytes body;
    PutString(body, guidText);
    PutString(body, alternate);
    Zeros(body, 10);
    return Record(0x34, 0, id, name, body);
}

inline Bytes Volume(uint32_t id, const std::string& name, uint64_t size, const uint8_t guid[16],
                    const std::string& hint = "")
{
    Bytes body;
    PutString(body, "gen");
    Zeros(body, 15);
    PutBE(body, 0, 4);  // volume flags
    Zeros(body, 21);
    PutVar(body, size);
    Zeros(body, 5);
    body.insert(body.end(), guid, guid + 16);
    if (!hint.empty()) PutString(body, hint);
    return Record(0x51, hint.empty() ? 0 : 0x02, id, name, body);
}

// The record's VBLK blocks of `blockSize` bytes under the group number,
// as many as its data needs (at least `minBlocks`).
inline std::vector<Bytes> Blocks(const Bytes& record, uint32_t group, uint32_t blockSize, uint32_t minBlocks = 1)
{
    const size_t per = blockSize - 16;
    size_t count = (record.size() + per - 1) / per;
    if (count < minBlocks) count = minBlocks;
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        Bytes block;
        block.insert(block.end(), {'V', 'B', 'L', 'K'});
        PutBE(block, 1, 4);
        PutBE(block, group, 4);
        PutBE(block, i, 2);
        PutBE(block, count, 2);
        for (size_t j = 0; j < per; ++j) {
            const size_t at = i * per + j;
            block.push_back(at < record.size() ? record[at] : 0);
        }
        out.push_back(block);
    }
    return out;
}

// A configuration area of `size` bytes: a VMDB at 0 (block size, header
// size), then the blocks one after another from the header's end.
inline Bytes ConfigArea(size_t size, const std::vector<Bytes>& blocks, uint32_t blockSize = 128,
                        uint32_t headerSize = 512)
{
    Bytes area(size, 0);
    std::memcpy(area.data(), "VMDB", 4);
    PutBEAt(area, 8, blockSize, 4);
    PutBEAt(area, 12, headerSize, 4);
    size_t at = headerSize;
    for (const Bytes& block : blocks) {
        if (at + block.size() > size) break;
        std::memcpy(area.data() + at, block.data(), block.size());
        at += block.size();
    }
    return area;
}

inline Bytes PrivateHeader(const std::string& disk, const std::string& host, const std::string& group,
                           uint64_t logicalStart, uint64_t logicalSize, uint64_t configStart, uint64_t configSize)
{
    Bytes sector(512, 0);
    std::memcpy(sector.data(), "PRIVHEAD", 8);
    std::memcpy(sector.data() + 48, disk.data(), disk.size());
    std::memcpy(sector.data() + 112, host.data(), host.size());
    std::memcpy(sector.data() + 176, group.data(), group.size());
    PutBEAt(sector, 283, logicalStart, 8);
    PutBEAt(sector, 291, logicalSize, 8);
    PutBEAt(sector, 299, configStart, 8);
    PutBEAt(sector, 307, configSize, 8);
    return sector;
}

}  // namespace ldm_test
