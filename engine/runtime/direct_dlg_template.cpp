#include "engine/runtime/direct_dlg_template.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "platform/win32/crash_file_api.h"

namespace direct_api {

namespace {

constexpr const char* kSourcePath = "misclib\\DirectDlg";

void StderrReporter(const char* file, int line, const char* expression)
{
    char text[256];
    const int n = SnprintfA(text, sizeof(text), "%s(%d) : Assertion failed: %s\n", file, line, expression);
    if (n > 0)
        CrashWriteFile(2, text, static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1);
}

std::atomic<AssertReporter> g_reporter{&StderrReporter};

}  // namespace

void SetAssertReporter(AssertReporter reporter) noexcept
{
    g_reporter.store(reporter != nullptr ? reporter : &StderrReporter);
}

void DirectDlgAssertReport(int line, const char* expression) noexcept
{
    g_reporter.load()(kSourcePath, line, expression);
}

CTemplateBuffer::~CTemplateBuffer()
{
    if (m_owned) std::free(m_data);
}

bool CTemplateBuffer::InitOwned(uint64_t capacity) noexcept
{
    if (capacity == 0) {
        DirectDlgAssertReport(525, "uBufferSize!=0");
        return false;
    }
    if (m_owned) std::free(m_data);
    m_data = static_cast<uint8_t*>(std::malloc(capacity));
    m_owned = m_data != nullptr;
    m_capacity = m_data != nullptr ? capacity : 0;
    m_length = 0;
    return m_data != nullptr;
}

bool CTemplateBuffer::InitExternal(void* data, uint64_t capacity) noexcept
{
    if (data == nullptr || capacity == 0) {
        DirectDlgAssertReport(533, "pData!=0 && uBufferSize>0");
        return false;
    }
    if (m_owned) std::free(m_data);
    m_owned = false;
    m_data = static_cast<uint8_t*>(data);
    m_capacity = capacity;
    m_length = 0;
    return true;
}

bool CTemplateBuffer::Reserve(uint64_t count) noexcept
{
    const uint64_t need = m_length + count;
    if (need <= m_capacity) return true;
    if (m_owned && need >= m_length) {
        const uint64_t grown = need + need / 3;
        auto* data = static_cast<uint8_t*>(std::realloc(m_data, grown));
        if (data != nullptr) {
            m_data = data;
            m_capacity = grown;
            return true;
        }
    }
    DirectDlgAssertReport(558, "false");
    return false;
}

bool CTemplateBuffer::Append(const void* bytes, uint64_t count) noexcept
{
    if (!Reserve(count)) return false;
    if (count > 0) std::memcpy(m_data + m_length, bytes, count);
    m_length += count;
    return true;
}

bool CTemplateBuffer::AppendU16(uint16_t value) noexcept
{
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Append(b, 2);
}

bool CTemplateBuffer::AppendU32(uint32_t value) noexcept
{
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Append(b, 4);
}

bool CTemplateBuffer::AlignTo4() noexcept
{
    static const uint8_t kZeros[3] = {};
    const uint64_t pad = (4 - m_length % 4) % 4;
    return Append(kZeros, pad);
}

void CTemplateBuffer::PatchU16(uint64_t offset, uint16_t value) noexcept
{
    if (offset + 2 > m_length) return;
    m_data[offset] = static_cast<uint8_t>(value);
    m_data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

bool CDlgTemplateBuilder::InitOwned(uint64_t capacity) noexcept
{
    m_valid = m_buffer.InitOwned(capacity);
    return m_valid;
}

bool CDlgTemplateBuilder::InitExternal(void* data, uint64_t capacity) noexcept
{
    m_valid = m_buffer.InitExternal(data, capacity);
    return m_valid;
}

bool CDlgTemplateBuilder::String(const char16_t* text) noexcept
{
    if (text != nullptr)
        for (; *text != 0; ++text)
            if (!m_buffer.AppendU16(static_cast<uint16_t>(*text))) return false;
    return m_buffer.AppendU16(0);
}

bool CDlgTemplateBuilder::Field(SzOrOrd field) noexcept
{
    if (field.isOrdinal) return m_buffer.AppendU16(0xFFFF) && m_buffer.AppendU16(field.ordinal);
    return String(field.text);
}

bool CDlgTemplateBuilder::Begin(uint32_t style, uint32_t extendedStyle, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                SzOrOrd menu, SzOrOrd windowClass, SzOrOrd title, uint16_t pointSize,
                                const char16_t* typeface) noexcept
{
    if (!m_valid) return false;
    m_buffer.Reset();
    m_items = 0;
    bool ok = m_buffer.AppendU32(style) && m_buffer.AppendU32(extendedStyle) && m_buffer.AppendU16(0) &&
              m_buffer.AppendU16(static_cast<uint16_t>(x)) && m_buffer.AppendU16(static_cast<uint16_t>(y)) &&
              m_buffer.AppendU16(static_cast<uint16_t>(cx)) && m_buffer.AppendU16(static_cast<uint16_t>(cy)) &&
              Field(menu) && Field(windowClass) && Field(title);
    if (ok && (style & DS_SETFONT) != 0) ok = m_buffer.AppendU16(pointSize) && String(typeface);
    return ok;
}

bool CDlgTemplateBuilder::AddItem(uint32_t style, uint32_t extendedStyle, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                  uint16_t id, SzOrOrd windowClass, SzOrOrd title) noexcept
{
    if (!m_valid || m_buffer.Length() < 10) return false;
    const bool ok = m_buffer.AlignTo4() && m_buffer.AppendU32(style) && m_buffer.AppendU32(extendedStyle) &&
                    m_buffer.AppendU16(static_cast<uint16_t>(x)) && m_buffer.AppendU16(static_cast<uint16_t>(y)) &&
                    m_buffer.AppendU16(static_cast<uint16_t>(cx)) && m_buffer.AppendU16(static_cast<uint16_t>(cy)) &&
                    m_buffer.AppendU16(id) && Field(windowClass) && Field(title) && m_buffer.AppendU16(0);
    if (!ok) return false;
    ++m_items;
    m_buffer.PatchU16(8, m_items);
    return true;
}

}  // namespace direct_api
