#include "viewer/converters/res_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "viewer/converters/embedded_files.h"

std::vector<unsigned char> LoadEmbeddedFile(int number)
{
    const EmbeddedFileData* data = number == 1 ? &kEmbeddedWvHtml : number == 2 ? &kEmbeddedDocxStylesheet : nullptr;
    if (!data) return {};
    std::vector<unsigned char> packed(data->packed, data->packed + data->packedSize);
    for (unsigned char& byte : packed) byte ^= kEmbeddedFileMask;
    // One-call inflate into the recorded size plus some room, cut to what
    // came out; the data is fixed at build time.
    std::vector<unsigned char> out(size_t{data->loadedSize} + 1024);
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) length = 0;
    out.resize(length);
    return out;
}

CResFile::CResFile(int number)
{
    if (number != 1 && number != 2) {
        m_error = ENOENT;
        return;
    }
    m_name = number == 1 ? u"wvHtml.xml" : u"DocX2Html_IE.xslt";
    m_content = LoadEmbeddedFile(number);
    m_loaded = true;
}

uint32_t CResFile::Read(void* buffer, uint32_t itemSize, uint32_t itemCount)
{
    m_error = 0;
    if (itemSize == 0 || !buffer) return 0;
    const uint64_t wanted = uint64_t{itemSize} * itemCount;
    const uint64_t left = m_position < m_content.size() ? m_content.size() - m_position : 0;
    const uint64_t n = std::min(wanted, left);
    if (n == 0) return 0;
    std::memcpy(buffer, m_content.data() + m_position, n);
    m_position += n;
    return static_cast<uint32_t>(n / itemSize);
}

uint32_t CResFile::Write(const void*, uint32_t, uint32_t)
{
    m_error = EACCES;
    return 0;
}

int CResFile::VPrintf(const char*, va_list)
{
    m_error = EACCES;
    return 0;
}

int CResFile::VWPrintf(const char16_t*, va_list)
{
    m_error = EACCES;
    return 0;
}

int CResFile::Seek(int32_t offset, int origin)
{
    m_error = 0;
    int64_t base = 0;
    int result = 0;
    if (!FileSeekBase(origin, static_cast<int64_t>(m_position), static_cast<int64_t>(m_content.size()), &base)) {
        // The position still goes through the clamp with the current one.
        m_error = EINVAL;
        result = -1;
        base = static_cast<int64_t>(m_position);
        offset = 0;
    }
    int64_t target = base + offset;
    if (target < 0) target = 0;                // before the start: the start
    m_position = static_cast<size_t>(target);  // past the end stays there; reads yield 0
    return result;
}

int32_t CResFile::Tell()
{
    m_error = 0;
    if (m_position > static_cast<size_t>(INT32_MAX)) return -1;
    return static_cast<int32_t>(m_position);
}
