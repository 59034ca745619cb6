/*
 * Moves integers between variables and a byte buffer, lowest byte first on writing, with one
 * cursor type for both directions. The typed SerialField functions go through Step to Field, which
 * checks the bounds and moves the bytes. After the first field that does not fit the cursor has
 * nothing left, so later fields fail too.
 */
#include "engine/scan/serial_cursor.h"

CSerialCursor CSerialCursor::ForWrite(void* buffer, uint32_t size) noexcept
{
    CSerialCursor cursor;
    cursor.m_out = static_cast<uint8_t*>(buffer);
    cursor.m_outLeft = buffer != nullptr ? size : 0;
    if (cursor.m_out == nullptr) {
        // A null target takes nothing; keep the write direction with a
        // dummy address that is never written.
        static uint8_t nothing;
        cursor.m_out = &nothing;
    }
    return cursor;
}

CSerialCursor CSerialCursor::ForRead(const void* buffer, uint32_t size) noexcept
{
    CSerialCursor cursor;
    cursor.m_in = ByteReader(buffer, buffer != nullptr ? size : 0);
    return cursor;
}

uint32_t CSerialCursor::Left() const noexcept
{
    return IsWriting() ? m_outLeft : static_cast<uint32_t>(m_in.Remaining());
}

bool CSerialCursor::FitsFields(uint64_t n, uint32_t width) const noexcept
{
    if (width == 0 || n == 0) return true;
    // Dividing first keeps n * width from wrapping: n = 2^61 with width 8 would give 0 and seem to
    // fit.
    if (n > UINT64_MAX / width) return false;
    return n * width <= Left();
}

bool CSerialCursor::Field(uint64_t* value, uint32_t width) noexcept
{
    // Counted before the fit test, so fields that do not fit are summed too: a 24-byte record
    // written to a null target still adds 24.
    m_moved += width;
    if (IsWriting()) {
        if (m_outLeft < width) {
            // Emptied so that a narrower field cannot slip in behind: with 6 bytes left, an 8-byte
            // field fails and so does a 4-byte one after it.
            m_outLeft = 0;
            m_allFit = false;
            return false;
        }
        uint64_t v = *value;
        for (uint32_t i = 0; i < width; ++i, v >>= 8) *m_out++ = static_cast<uint8_t>(v);
        m_outLeft -= width;
        return true;
    }
    if (!m_in.Has(width)) {
        m_in.Seek(m_in.Size());
        m_allFit = false;
        return false;
    }
    uint64_t v = 0;
    switch (width) {
    case 1:
        v = m_in.ReadU8();
        break;
    case 2:
        v = m_in.ReadU16();
        break;
    case 4:
        v = m_in.ReadU32();
        break;
    case 8:
        v = m_in.ReadU64();
        break;
    default: {
        for (uint32_t i = 0; i < width; ++i) v |= uint64_t(m_in.ReadU8()) << (8 * i);
        break;
    }
    }
    *value = v;
    return true;
}

namespace {

template <class T>
bool Step(CSerialCursor& cursor, T* value) noexcept
{
    uint64_t wide = static_cast<uint64_t>(*value);
    const bool fit = cursor.Field(&wide, sizeof(T));
    // The caller's value changes only on a successful read. A signed -1 widens to all ones, its
    // low sizeof(T) bytes are stored, and this cast gives -1 again.
    if (fit && !cursor.IsWriting()) *value = static_cast<T>(wide);
    return fit;
}

}  // namespace

bool SerialField64(CSerialCursor& cursor, uint64_t* value) noexcept { return Step(cursor, value); }
bool SerialField64(CSerialCursor& cursor, int64_t* value) noexcept { return Step(cursor, value); }
bool SerialField32(CSerialCursor& cursor, uint32_t* value) noexcept { return Step(cursor, value); }
bool SerialField32(CSerialCursor& cursor, int32_t* value) noexcept { return Step(cursor, value); }
bool SerialField16(CSerialCursor& cursor, uint16_t* value) noexcept { return Step(cursor, value); }
bool SerialField8(CSerialCursor& cursor, uint8_t* value) noexcept { return Step(cursor, value); }
