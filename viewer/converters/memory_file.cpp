#include "viewer/converters/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

uint32_t CBytesFile::Read(void* buffer, uint32_t itemSize, uint32_t itemCount)
{
    m_error = 0;
    if (!buffer || itemSize == 0 || m_position >= m_bytes.size()) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t{itemSize} * itemCount, m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(n));
    m_position += n;
    return static_cast<uint32_t>(n / itemSize);
}

int CBytesFile::Seek(int32_t offset, int origin)
{
    m_error = 0;
    int64_t base = 0;
    if (!FileSeekBase(origin, static_cast<int64_t>(m_position), static_cast<int64_t>(m_bytes.size()), &base)) {
        m_error = EINVAL;
        return -1;
    }
    int64_t target = base + offset;
    if (target < 0) {
        if (!m_clampAtStart) {
            m_error = EINVAL;
            return -1;
        }
        target = 0;
    }
    m_position = static_cast<uint64_t>(target);
    return 0;
}

int32_t CBytesFile::Tell()
{
    m_error = 0;
    return m_position > INT32_MAX ? -1 : static_cast<int32_t>(m_position);
}
