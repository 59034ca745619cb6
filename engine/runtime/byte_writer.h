// ByteWriter: the one writer of on-disk and cross-process records.
//
// Appends fixed-width numbers (little-endian, or big-endian with the BE
// suffix) and byte runs to a growable byte buffer: its own, or a caller's
// CTypedArray<> that it appends to. A failed growth, or a buffer that would
// pass the 32-bit size of the engine's byte arrays, sets the failure flag;
// the flag stays set and every later write is refused, so a writer may emit
// a whole record and test Failed() once. Bytes already written stay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/runtime/typed_array.h"

class ByteWriter {
public:
    // Writes into a buffer of its own.
    ByteWriter() noexcept;
    // Appends to the caller's buffer, which must outlive the writer.
    explicit ByteWriter(CTypedArray<>& target) noexcept;

    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    bool Failed() const noexcept { return m_failed; }
    bool Ok() const noexcept { return !m_failed; }

    // Bytes in the buffer (including what it held before the writer came).
    size_t Size() const noexcept { return m_buffer->Count(); }
    const uint8_t* Data() const noexcept { return m_buffer->Data(); }
    CTypedArray<>& Buffer() noexcept { return *m_buffer; }

    bool WriteU8(uint8_t value) noexcept { return WriteLittle(value, 1); }
    bool WriteU16(uint16_t value) noexcept { return WriteLittle(value, 2); }
    bool WriteU32(uint32_t value) noexcept { return WriteLittle(value, 4); }
    bool WriteU64(uint64_t value) noexcept { return WriteLittle(value, 8); }
    bool WriteI32(int32_t value) noexcept { return WriteLittle(static_cast<uint32_t>(value), 4); }
    bool WriteI64(int64_t value) noexcept { return WriteLittle(static_cast<uint64_t>(value), 8); }
    bool WriteU16BE(uint16_t value) noexcept { return WriteBig(value, 2); }
    bool WriteU32BE(uint32_t value) noexcept { return WriteBig(value, 4); }
    bool WriteU64BE(uint64_t value) noexcept { return WriteBig(value, 8); }

    // A null source with n above 0 is refused (and fails the writer).
    bool WriteBytes(const void* data, size_t n) noexcept;
    bool WriteZeros(size_t n) noexcept;

    // Overwrites 4 bytes already written at the position, little-endian
    // (for a length known only after its record was written). Fails the
    // writer when they are not all inside the buffer.
    bool PatchU32(size_t position, uint32_t value) noexcept;

private:
    bool WriteLittle(uint64_t value, unsigned bytes) noexcept;
    bool WriteBig(uint64_t value, unsigned bytes) noexcept;
    // Opens n bytes at the end and answers their address, or null.
    uint8_t* Extend(size_t n) noexcept;

    CTypedArray<> m_own;
    CTypedArray<>* m_buffer;
    bool m_failed = false;
};
