// The direct dialog layer's template builder: a dialog template in the
// classic Windows in-memory format, built byte for byte into a template
// buffer (all fields little-endian, strings UTF-16):
//   header  u32 style, u32 extended style, u16 item count, s16 x y cx cy,
//           menu, window class, title, and with DS_SETFONT (0x40) u16 point
//           size and the typeface
//   items   each on a 4-byte boundary: u32 style, u32 extended style,
//           s16 x y cx cy, u16 id, class, title, u16 creation data size (0)
// Menu, class and title are an ordinal (0xFFFF, then the ordinal) or a
// terminated string; an absent string is one 0x0000 unit.
//
// Failed preconditions are reported as assertions of the source unit
// "misclib\DirectDlg" with their line numbers (DirectDlgAssertReport).
#pragma once

#include <cstddef>
#include <cstdint>

namespace direct_api {

constexpr uint32_t DS_SETFONT = 0x40;
constexpr uint16_t kClassButton = 0x0080;
constexpr uint16_t kClassEdit = 0x0081;
constexpr uint16_t kClassStatic = 0x0082;

// Reports "misclib\DirectDlg(<line>) : Assertion failed: <expression>" through
// the reporter (standard error unless replaced).
using AssertReporter = void (*)(const char* file, int line, const char* expression);
void SetAssertReporter(AssertReporter reporter) noexcept;
void DirectDlgAssertReport(int line, const char* expression) noexcept;

class CTemplateBuffer {
public:
    CTemplateBuffer() noexcept = default;
    ~CTemplateBuffer();
    CTemplateBuffer(const CTemplateBuffer&) = delete;
    CTemplateBuffer& operator=(const CTemplateBuffer&) = delete;

    // Owned memory of the initial capacity, growing to need + need / 3.
    bool InitOwned(uint64_t capacity) noexcept;
    // The caller's memory; never grows.
    bool InitExternal(void* data, uint64_t capacity) noexcept;

    bool Append(const void* bytes, uint64_t count) noexcept;
    bool AppendU16(uint16_t value) noexcept;
    bool AppendU32(uint32_t value) noexcept;
    bool AlignTo4() noexcept;
    // Writes a 16-bit value at an offset already written.
    void PatchU16(uint64_t offset, uint16_t value) noexcept;

    const uint8_t* Data() const noexcept { return m_data; }
    uint64_t Length() const noexcept { return m_length; }
    bool HasMemory() const noexcept { return m_data != nullptr; }
    void Reset() noexcept { m_length = 0; }

private:
    bool Reserve(uint64_t count) noexcept;

    bool m_owned = false;
    uint8_t* m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_length = 0;
};

// A field that is an ordinal or a string (null: the absent string).
struct SzOrOrd {
    const char16_t* text = nullptr;
    uint16_t ordinal = 0;
    bool isOrdinal = false;
    static SzOrOrd Ordinal(uint16_t value) noexcept { return {nullptr, value, true}; }
    static SzOrOrd Text(const char16_t* value) noexcept { return {value, 0, false}; }
};

class CDlgTemplateBuilder {
public:
    CDlgTemplateBuilder() noexcept = default;
    bool InitOwned(uint64_t capacity) noexcept;
    bool InitExternal(void* data, uint64_t capacity) noexcept;
    bool IsValid() const noexcept { return m_valid; }

    // Starts the template afresh. The font is written when style has DS_SETFONT.
    bool Begin(uint32_t style, uint32_t extendedStyle, int16_t x, int16_t y, int16_t cx, int16_t cy, SzOrOrd menu,
               SzOrOrd windowClass, SzOrOrd title, uint16_t pointSize, const char16_t* typeface) noexcept;
    bool AddItem(uint32_t style, uint32_t extendedStyle, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id,
                 SzOrOrd windowClass, SzOrOrd title) noexcept;

    const uint8_t* Data() const noexcept { return m_buffer.Data(); }
    uint64_t Length() const noexcept { return m_buffer.Length(); }
    uint16_t ItemCount() const noexcept { return m_items; }

private:
    bool Field(SzOrOrd field) noexcept;
    bool String(const char16_t* text) noexcept;

    bool m_valid = false;
    CTemplateBuffer m_buffer;
    uint16_t m_items = 0;
};

}  // namespace direct_api
