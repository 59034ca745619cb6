// ByteReader: the one bounds-checked reader of on-disk and cross-process
// records.
//
// Reads fixed-width numbers (little-endian, or big-endian with the BE
// suffix) and byte runs from a borrowed block {pointer, size}, advancing a
// position. Any read or skip that would pass the end fails: nothing is read,
// the position stays where it was, and the failure flag is set and stays set
// (every later read fails too and answers 0), so a parser may read a whole
// structure and test Failed() once at the end. No structure is ever cast onto
// the bytes and the reader never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader {
public:
    ByteReader() noexcept = default;
    // A null pointer with a size above 0 reads as an empty block.
    ByteReader(const void* data, size_t size) noexcept;

    size_t Size() const noexcept { return m_size; }
    size_t Position() const noexcept { return m_position; }
    size_t Remaining() const noexcept { return m_size - m_position; }
    bool Failed() const noexcept { return m_failed; }
    bool Ok() const noexcept { return !m_failed; }

    // True when n more bytes can be read (and the reader has not failed).
    bool Has(size_t n) const noexcept { return !m_failed && n <= Remaining(); }

    // Moves to an absolute position (at most Size()).
    bool Seek(size_t position) noexcept;
    bool Skip(size_t n) noexcept;

    uint8_t ReadU8() noexcept;
    uint16_t ReadU16() noexcept;
    uint32_t ReadU32() noexcept;
    uint64_t ReadU64() noexcept;
    int32_t ReadI32() noexcept { return static_cast<int32_t>(ReadU32()); }
    int64_t ReadI64() noexcept { return static_cast<int64_t>(ReadU64()); }
    uint16_t ReadU16BE() noexcept;
    uint32_t ReadU32BE() noexcept;
    uint64_t ReadU64BE() noexcept;

    // Copies n bytes out. On failure the target is zero-filled (when not
    // null) so no caller works on stale bytes.
    bool ReadBytes(void* out, size_t n) noexcept;

    // The address of the next n bytes inside the block, advancing past
    // them; null on failure. The bytes stay owned by the block's owner.
    const uint8_t* ReadView(size_t n) noexcept;

    // A reader over the next n bytes, advancing past them; a failed reader
    // when they are not there.
    ByteReader SubReader(size_t n) noexcept;

    // Marks the reader failed (a parser found a value it refuses).
    void Fail() noexcept { m_failed = true; }

private:
    uint64_t ReadLittle(unsigned bytes) noexcept;
    uint64_t ReadBig(unsigned bytes) noexcept;

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_position = 0;
    bool m_failed = false;
};
