// CMemoryFile: an IFile over bytes in memory (tests and fuzz targets feed
// documents through it).
#pragma once

#include <vector>

#include "viewer/converters/i_file.h"

class CMemoryFile final : public IFile {
public:
    explicit CMemoryFile(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}
    CMemoryFile(const unsigned char* data, size_t size) : m_bytes(data, data + size) {}

    bool IsOpen() override { return true; }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) override;
    uint32_t Write(const void*, uint32_t, uint32_t) override
    {
        m_error = 13;
        return 0;
    }
    int VPrintf(const char*, va_list) override
    {
        m_error = 13;
        return 0;
    }
    int VWPrintf(const char16_t*, va_list) override
    {
        m_error = 13;
        return 0;
    }
    int Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    int GetError() override { return m_error; }
    std::u16string GetName() override { return u"memory"; }

private:
    std::vector<unsigned char> m_bytes;
    uint64_t m_position = 0;
    int m_error = 0;
};
