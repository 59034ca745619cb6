#include "viewer/app/conversion_file.h"

#include <climits>

bool CFile::TooLarge() const { return m_file && m_file->Size() > static_cast<uint64_t>(INT32_MAX); }

uint32_t CFile::Read(void* buffer, uint32_t itemSize, uint32_t itemCount)
{
    if (!m_file || !buffer || itemSize == 0 || TooLarge()) return 0;
    const uint64_t wanted = uint64_t{itemSize} * itemCount;
    if (wanted > UINT32_MAX) return 0;
    const int64_t n = m_file->Read(buffer, static_cast<uint32_t>(wanted));
    if (n < 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(n) / itemSize);
}

int CFile::Seek(int32_t offset, int origin)
{
    if (!m_file || TooLarge()) return -1;
    return m_file->Seek(static_cast<int64_t>(offset), origin) == -1 ? 1 : 0;
}

int32_t CFile::Tell()
{
    if (!m_file || TooLarge()) return -1;
    const int64_t position = m_file->Tell();
    if (position < 0 || position > INT32_MAX) return -1;
    return static_cast<int32_t>(position);
}
