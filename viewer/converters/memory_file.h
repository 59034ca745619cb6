// CBytesFile: a read-only IFile over bytes it holds in memory, under a name.
// A seek before the start fails, or, where the file is made to clamp, goes
// to the start; a seek past the end stays there and reads yield nothing.
//
// CMemoryFile: a CBytesFile named "memory" that refuses seeks before the
// start (tests and fuzz targets feed documents through it).
#pragma once

#include <vector>

#include "viewer/converters/i_file.h"

class CBytesFile : public CReadOnlyFile {
public:
    bool IsOpen() override { return true; }
    uint32_t Read(void* buffer, uint32_t itemSize, uint32_t itemCount) final;
    int Seek(int32_t offset, int origin) final;
    int32_t Tell() final;
    std::u16string GetName() final { return m_name; }

protected:
    // Seeks before the start go to the start with `clampAtStart`, and fail
    // without.
    CBytesFile(std::vector<unsigned char> bytes, std::u16string name, bool clampAtStart)
        : m_bytes(std::move(bytes)), m_name(std::move(name)), m_clampAtStart(clampAtStart)
    {
    }

private:
    std::vector<unsigned char> m_bytes;
    std::u16string m_name;
    uint64_t m_position = 0;
    bool m_clampAtStart;
};

class CMemoryFile final : public CBytesFile {
public:
    explicit CMemoryFile(std::vector<unsigned char> bytes) : CBytesFile(std::move(bytes), u"memory", false) {}
    CMemoryFile(const unsigned char* data, size_t size) : CMemoryFile(std::vector<unsigned char>(data, data + size)) {}
};
