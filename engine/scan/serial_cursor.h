// The serialisation cursor of scan items: one routine per item type writes
// or reads the item's fields in their fixed order through the field steps
// below, so the same code defines the stored form in both directions.
//
// A field step of w bytes copies the field when at least w bytes are left
// (little-endian; into the buffer when writing, out of it when reading) and
// reports whether it fit; in every case the cursor moves on by w, so after
// an item's routine Moved() is the item's full stored size even when it did
// not fit, and only the fields that fit were copied. Reading goes through
// the bounds-checked ByteReader. FitsFields tells, in 64 bits, whether n more
// fields of w bytes are there, so a counted form can be tested before
// anything is allocated for it.
#pragma once

#include <cstdint>

#include "engine/runtime/byte_reader.h"

class CSerialCursor {
public:
    // A cursor that writes into {buffer, size}.
    static CSerialCursor ForWrite(void* buffer, uint32_t size) noexcept;
    // A cursor that reads {buffer, size}.
    static CSerialCursor ForRead(const void* buffer, uint32_t size) noexcept;

    bool IsWriting() const noexcept { return m_out != nullptr; }
    // Bytes left before the buffer's end.
    uint32_t Left() const noexcept;
    // Bytes the position has moved since the cursor was made (fields that
    // fit and fields that did not).
    uint64_t Moved() const noexcept { return m_moved; }
    // Whether every field step so far fit.
    bool AllFit() const noexcept { return m_allFit; }
    // Whether n more fields of width bytes would fit, computed in 64 bits.
    bool FitsFields(uint64_t n, uint32_t width) const noexcept;

    // One field step of 1 to 8 bytes over *value (low bytes used).
    bool Field(uint64_t* value, uint32_t width) noexcept;

private:
    CSerialCursor() noexcept = default;

    uint8_t* m_out = nullptr;  // writing: next byte
    uint32_t m_outLeft = 0;
    ByteReader m_in;  // reading
    uint64_t m_moved = 0;
    bool m_allFit = true;
};

bool SerialField64(CSerialCursor& cursor, uint64_t* value) noexcept;
bool SerialField64(CSerialCursor& cursor, int64_t* value) noexcept;
bool SerialField32(CSerialCursor& cursor, uint32_t* value) noexcept;
bool SerialField32(CSerialCursor& cursor, int32_t* value) noexcept;
bool SerialField16(CSerialCursor& cursor, uint16_t* value) noexcept;
bool SerialField8(CSerialCursor& cursor, uint8_t* value) noexcept;

// Direction argument of the items' stored-form routines: 0 writes, any other
// value reads data stored under that format id.
constexpr uint32_t kSerialWrite = 0;
